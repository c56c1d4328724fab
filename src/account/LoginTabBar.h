#pragma once

#include "ui/EasedValue.h"

#include <QStringList>
#include <QWidget>

class SystemAppearance;

// The login card's method switch: titles side by side on a light grey track, the chosen one
// semibold and dark on a white raised tile that slides over in 0.18 s (at once under reduced
// motion). Reports every press, also of the tab already chosen.
class LoginTabBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int width = 300;

  LoginTabBar(const QStringList& titles, int selected, const SystemAppearance* appearance,
              QWidget* parent = nullptr);

  int selected() const { return selected_; }
  // Where the white tile stands, in tabs, and whether it is still on its way there.
  qreal tilePosition() const { return tilePosition_->value(); }
  bool isSliding() const { return tilePosition_->isEasing(); }
  void setSelected(int index);
  // The centre of tab `index`, for clicks.
  QPoint tabCentre(int index) const;

  QSize sizeHint() const override;

 Q_SIGNALS:
  void tabPressed(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRectF tabRect(qreal position) const;

  QStringList titles_;
  int selected_;
  // The tile's position in tabs, animated between whole numbers.
  EasedValue* tilePosition_;
};
