#pragma once

#include "api/SceneHallCategory.h"
#include "api/SceneHallItem.h"

#include <QList>
#include <QWidget>

#include <functional>

class KitButton;
class QScrollArea;
class SceneIconLoader;

// The detail card of one scene: icon, name, category or expert and heat; the full description,
// what the user gets, the inputs it needs and example questions in a body that scrolls past
// `maxBodyHeight`; the use buttons and "关闭" under it. The hall lays it over a dimmed backdrop.
class SceneDetailCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr int cardWidth = 448;

  struct Actions {
    std::function<void()> onUse;
    std::function<void()> onUseInChat;
    std::function<void(const QString& example)> onUseExample;
    std::function<void()> onClose;
  };

  SceneDetailCard(const SceneHallItem& item, const QList<SceneHallCategory>& categories,
                  int maxBodyHeight, SceneIconLoader* icons, Actions actions,
                  QWidget* parent = nullptr);

  const SceneHallItem& item() const { return item_; }
  void setMaxBodyHeight(int height);
  int bodyHeight() const;
  QScrollArea* body() const { return body_; }
  // The footer's buttons in order, and the example buttons of the body.
  QList<KitButton*> footerButtons() const { return footer_; }
  QList<QAbstractButton*> exampleButtons() const { return examples_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QWidget* makeHeader(const QList<SceneHallCategory>& categories, SceneIconLoader* icons);
  QWidget* makeBodyContent();
  QWidget* makeFooter();
  void fitBody();

  SceneHallItem item_;
  Actions actions_;
  int maxBodyHeight_;
  QScrollArea* body_ = nullptr;
  QWidget* content_ = nullptr;
  QList<KitButton*> footer_;
  QList<QAbstractButton*> examples_;
};
