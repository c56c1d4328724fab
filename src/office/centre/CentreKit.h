#pragma once

#include "ui/KitText.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

// What the centre's views draw with besides the kit's text (`ui/KitText.h`).
namespace CentreKit {

// `color` at `opacity` of its own alpha.
QColor faded(QColor color, qreal opacity);

}  // namespace CentreKit

// A borderless button drawn by its owner that knows whether the pointer is over it, and
// repaints when that changes.
class CentreHoverButton : public QAbstractButton {
  Q_OBJECT

 public:
  using QAbstractButton::QAbstractButton;
  bool isHovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hovered_ = false;
};
