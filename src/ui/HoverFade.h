#pragma once

#include <QEasingCurve>
#include <QObject>

class QVariantAnimation;
class QWidget;

// The pointer-over state of a control, eased over a short time: progress() goes from 0 (away)
// to 1 (over); every step repaints the control and reports the new progress.
class HoverFade : public QObject {
  Q_OBJECT

 public:
  HoverFade(QWidget* control, int durationMSecs, QEasingCurve::Type easing = QEasingCurve::OutQuad);

  void setHovering(bool hovering);
  bool isHovering() const { return hovering_; }
  qreal progress() const { return progress_; }

 Q_SIGNALS:
  void progressChanged(qreal progress);

 private:
  QWidget* control_;
  QVariantAnimation* animation_;
  bool hovering_ = false;
  qreal progress_ = 0;
};
