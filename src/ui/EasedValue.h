#pragma once

#include <QEasingCurve>
#include <QObject>

class QVariantAnimation;
class QWidget;
class SystemAppearance;

// A number a widget paints from, eased to each new target over a set time (at once while the
// desktop asks for reduced motion); the widget repaints at every step.
class EasedValue : public QObject {
  Q_OBJECT

 public:
  // Without `appearance`, the desktop's answer on reduced motion.
  EasedValue(QWidget* widget, qreal value, int durationMSecs, QEasingCurve easing,
             const SystemAppearance* appearance = nullptr);

  qreal value() const { return value_; }
  bool isEasing() const;
  // Eases from where the value stands now to `target`.
  void easeTo(qreal target);
  // Stops any easing and shows `value` as it is.
  void jumpTo(qreal value);

 private:
  QWidget* widget_;
  qreal value_;
  QVariantAnimation* animation_;
  const SystemAppearance* appearance_;
};
