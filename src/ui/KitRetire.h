#pragma once

#include <QWidget>

// Takes `widget` off the screen and out of its parent's children at once, and deletes it once
// the event loop is back: the click being handled may be one inside it.
inline void kitRetire(QWidget* widget) {
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}
