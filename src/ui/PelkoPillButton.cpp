#include "ui/PelkoPillButton.h"

#include "ui/DesignTokens.h"
#include "ui/PelkoControlColors.h"
#include "ui/ThemeManager.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

PelkoPillButton::PelkoPillButton(const QString& text, PelkoPillButtonStyle::Kind kind,
                                 QWidget* parent)
    : QAbstractButton(parent), style_{kind}, scaleAnimation_(new QVariantAnimation(this)) {
  setText(text);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The animation runs linearly through the spring's time; the spring gives the motion.
  const PressSpring& spring = DesignTokens::pressSpring();
  scaleAnimation_->setDuration(spring.durationMs());
  scaleAnimation_->setStartValue(0.0);
  scaleAnimation_->setEndValue(1.0);
  connect(scaleAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    const qreal time = value.toReal();
    const PressSpring& spring = DesignTokens::pressSpring();
    const qreal progress = time >= 1 ? 1 : spring.progress(time * spring.durationMs() / 1000.0);
    scale_ = scaleFrom_ + (scaleTo_ - scaleFrom_) * progress;
    update();
  });
  connect(this, &QAbstractButton::pressed, this, &PelkoPillButton::animateScale);
  connect(this, &QAbstractButton::released, this, &PelkoPillButton::animateScale);
}

void PelkoPillButton::setKind(PelkoPillButtonStyle::Kind kind) {
  style_.kind = kind;
  update();
}

PelkoPillButtonStyle::Look PelkoPillButton::currentLook() const {
  const ThemeManager& theme = ThemeManager::shared();
  return style_.look(isEnabled(), isDown(), theme.currentTheme(),
                     PelkoControlColors::forDarkMode(theme.isDarkMode()));
}

QSize PelkoPillButton::sizeHint() const {
  return PelkoPillButtonStyle::sizeFor(text()).toSize() + QSize(1, 1);
}

void PelkoPillButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PelkoPillButtonStyle::Look look = currentLook();
  // The look gives where the scale ends; the spring carries it there.
  look.scale = isEnabled() ? scale_ : 1;
  style_.draw(painter, QRectF(rect()), text(), look);
}

bool PelkoPillButton::hitButton(const QPoint& pos) const {
  const QRectF bounds(rect());
  QPainterPath capsule;
  capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
  return capsule.contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void PelkoPillButton::animateScale() {
  scaleAnimation_->stop();
  scaleFrom_ = scale_;
  scaleTo_ = currentLook().scale;
  scaleAnimation_->start();
}
