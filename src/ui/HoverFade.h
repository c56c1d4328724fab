#pragma once

#include <QEasingCurve>
#include <QObject>

class QVariantAnimation;
class QWidget;

// The pointer-over state of a control, eased over a short time: progress() goes from 0 (away)
// to 1 (over); every step repaints the control and reports the new progress. A fade of no
// time flips at once. Made with `following`, it takes the state from the control's own enter
// and leave events, so the control needs no handlers of its own for them.
class HoverFade : public QObject {
  Q_OBJECT

 public:
  HoverFade(QWidget* control, int durationMSecs, QEasingCurve::Type easing = QEasingCurve::OutQuad);
  static HoverFade* following(QWidget* control, int durationMSecs,
                              QEasingCurve::Type easing = QEasingCurve::OutQuad);

  void setHovering(bool hovering);
  bool isHovering() const { return hovering_; }
  qreal progress() const { return progress_; }

 Q_SIGNALS:
  void hoveringChanged(bool hovering);
  void progressChanged(qreal progress);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showProgress(qreal progress);

  QWidget* control_;
  QVariantAnimation* animation_;
  bool hovering_ = false;
  qreal progress_ = 0;
};
