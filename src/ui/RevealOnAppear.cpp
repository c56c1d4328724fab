#include "ui/RevealOnAppear.h"

#include "platform/SystemAppearance.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace {

// Draws the content at a reduced opacity and shifted down.
class RevealEffect : public QGraphicsEffect {
 public:
  using QGraphicsEffect::QGraphicsEffect;

  qreal progress() const { return progress_; }
  void setProgress(qreal progress) {
    progress_ = progress;
    update();
  }
  qreal opacity() const { return progress_; }
  qreal offset() const { return (1 - progress_) * RevealOnAppear::hiddenOffset; }

  QRectF boundingRectFor(const QRectF& rect) const override {
    return rect.adjusted(0, 0, 0, RevealOnAppear::hiddenOffset);
  }

 protected:
  void draw(QPainter* painter) override {
    painter->save();
    painter->setOpacity(painter->opacity() * opacity());
    painter->translate(0, offset());
    drawSource(painter);
    painter->restore();
  }

 private:
  qreal progress_ = 0;
};

RevealEffect* revealEffect(QWidget* content) {
  return dynamic_cast<RevealEffect*>(content->graphicsEffect());
}

}  // namespace

RevealOnAppear* RevealOnAppear::install(QWidget* content, bool enabled) {
  return install(content, enabled, SystemAppearance::shared());
}

RevealOnAppear* RevealOnAppear::install(QWidget* content, bool enabled,
                                        const SystemAppearance& system) {
  return new RevealOnAppear(content, enabled, system);
}

RevealOnAppear::RevealOnAppear(QWidget* content, bool enabled, const SystemAppearance& system)
    : QObject(content), content_(content), enabled_(enabled), system_(system) {
  if (enabled_ && !system_.reduceMotion()) content_->setGraphicsEffect(new RevealEffect(content_));
  content_->installEventFilter(this);
}

qreal RevealOnAppear::opacity() const {
  const RevealEffect* effect = revealEffect(content_);
  return effect ? effect->opacity() : 1;
}

qreal RevealOnAppear::offset() const {
  const RevealEffect* effect = revealEffect(content_);
  return effect ? effect->offset() : 0;
}

bool RevealOnAppear::eventFilter(QObject* watched, QEvent* event) {
  if (watched != content_ || event->type() != QEvent::Show || shown_) return false;
  shown_ = true;
  RevealEffect* effect = revealEffect(content_);
  if (!effect) return false;
  if (system_.reduceMotion()) {
    // Reduced motion was asked for after the reveal was installed.
    content_->setGraphicsEffect(nullptr);
    return false;
  }
  auto* animation = new QVariantAnimation(this);
  animation->setDuration(durationMs);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  connect(animation, &QVariantAnimation::valueChanged, effect,
          [effect](const QVariant& value) { effect->setProgress(value.toReal()); });
  // Once in place the content draws without the effect, which costs an offscreen pass.
  connect(animation, &QVariantAnimation::finished, content_,
          [content = content_] { content->setGraphicsEffect(nullptr); });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  return false;
}
