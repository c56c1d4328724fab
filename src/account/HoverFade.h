#pragma once

#include <QObject>

class QVariantAnimation;
class QWidget;

// The pointer-over state of a login button, eased out over a short time: progress() goes
// from 0 (away) to 1 (over) and the button repaints on every step.
class HoverFade : public QObject {
  Q_OBJECT

 public:
  HoverFade(QWidget* button, int durationMSecs);

  void setHovering(bool hovering);
  bool isHovering() const { return hovering_; }
  qreal progress() const { return progress_; }

 private:
  QWidget* button_;
  QVariantAnimation* animation_;
  bool hovering_ = false;
  qreal progress_ = 0;
};
