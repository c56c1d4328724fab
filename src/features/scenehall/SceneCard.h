#pragma once

#include "api/SceneHallCategory.h"
#include "api/SceneHallItem.h"

#include <QList>
#include <QWidget>

#include <functional>

class HoverFade;
class KitSymbolButton;
class QGraphicsOpacityEffect;
class SceneIconLoader;

// One cell of the scene hall's grid: the skill's icon tile, name, category or expert, heat,
// description and what it produces, or the lock badge of a skill the tenant may not use; while
// the pointer is over it, its outline turns to the accent and a "使用 →" button fades in, both
// over 0.12 s (the button fades out again when it leaves). A click elsewhere on the card opens
// the detail. Its width comes from the grid, its height is fixed.
class SceneCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr int cardHeight = 173;
  static constexpr int hoverMSecs = 120;

  SceneCard(const SceneHallItem& item, const QList<SceneHallCategory>& categories,
            SceneIconLoader* icons, std::function<void()> onUse, std::function<void()> onOpen,
            QWidget* parent = nullptr);

  const SceneHallItem& item() const { return item_; }
  bool isHovered() const;
  void setHovered(bool hover);
  // How far the hover look has come: 0 away, 1 over.
  qreal hoverProgress() const;
  // The use button's present opacity.
  qreal useOpacity() const;
  KitSymbolButton* useButton() const { return use_; }
  // The heat badge's tooltip, empty without heat.
  QString heatToolTip() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRectF heatRect() const;
  void placeUseButton();

  SceneHallItem item_;
  QString subtitle_;
  std::optional<QString> colorText_;
  SceneIconLoader* icons_;
  std::function<void()> onOpen_;
  KitSymbolButton* use_;
  QGraphicsOpacityEffect* useFade_;
  HoverFade* hoverFade_;
};
