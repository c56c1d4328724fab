#include "ui/PaneGlide.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QVariant>

const QString PaneGlide::kGlideName = QStringLiteral("widthGlide");

// Moves `property` of a pane's width to `to` with an ease-out glide; the pane's newest glide
// replaces one still running. `done` runs at the end (at once without a duration).
void PaneGlide::glideWidth(QWidget* pane, const char* property, int from, int to, int duration,
                           std::function<void()> done) {
  for (auto* running :
       pane->findChildren<QPropertyAnimation*>(kGlideName, Qt::FindDirectChildrenOnly))
    running->stop();
  if (duration <= 0 || from == to) {
    pane->setProperty(property, to);
    if (done) done();
    return;
  }
  auto* glide = new QPropertyAnimation(pane, property, pane);
  glide->setObjectName(kGlideName);
  glide->setDuration(duration);
  glide->setEasingCurve(QEasingCurve::OutCubic);
  glide->setStartValue(from);
  glide->setEndValue(to);
  if (done) QObject::connect(glide, &QPropertyAnimation::finished, pane, done);
  glide->start(QAbstractAnimation::DeleteWhenStopped);
}

// Shows a pane at a fixed width, sliding in from nothing when it was out.
void PaneGlide::slideInFixed(QWidget* pane, int width, int duration) {
  const bool wasOut = pane->isHidden() || pane->property("slidingOut").toBool();
  pane->setProperty("slidingOut", false);
  pane->setMinimumWidth(0);
  const int from = wasOut && pane->isHidden() ? 0 : std::min(pane->width(), pane->maximumWidth());
  if (pane->isHidden()) pane->setMaximumWidth(0);
  pane->show();
  glideWidth(pane, "maximumWidth", from, width, duration, [pane, width] {
    pane->setMinimumWidth(width);
    pane->setMaximumWidth(width);
  });
}

// Shows a stretching pane of at least `minWidth`, growing from nothing when it was out.
void PaneGlide::slideInStretching(QWidget* pane, int minWidth, int duration) {
  const bool wasOut = pane->isHidden() || pane->property("slidingOut").toBool();
  pane->setProperty("slidingOut", false);
  pane->setMaximumWidth(QWIDGETSIZE_MAX);
  pane->show();
  glideWidth(pane, "minimumWidth", wasOut ? 0 : pane->minimumWidth(), minWidth, duration);
}

// Fades a pane in from nothing with an ease-out curve; the effect goes when the fade is done,
// so the settled pane draws as it would without one.
void PaneGlide::fadeIn(QWidget* pane, int duration) {
  auto* effect = new QGraphicsOpacityEffect(pane);
  effect->setOpacity(0);
  pane->setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", effect);
  fade->setObjectName(QStringLiteral("toolFade"));
  fade->setDuration(duration);
  fade->setEasingCurve(QEasingCurve::OutCubic);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  QObject::connect(fade, &QPropertyAnimation::finished, pane,
                   [pane] { pane->setGraphicsEffect(nullptr); });
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void PaneGlide::slideOut(QWidget* pane, int duration) {
  if (pane->isHidden() || pane->property("slidingOut").toBool()) return;
  pane->setProperty("slidingOut", true);
  pane->setMinimumWidth(0);
  glideWidth(pane, "maximumWidth", pane->width(), 0, duration, [pane] {
    pane->hide();
    pane->setProperty("slidingOut", false);
  });
}

void PaneGlide::stop(QWidget* pane) {
  for (auto* running :
       pane->findChildren<QPropertyAnimation*>(kGlideName, Qt::FindDirectChildrenOnly))
    running->stop();
}

bool PaneGlide::isShown(const QWidget* pane) {
  return pane && !pane->isHidden() && !pane->property("slidingOut").toBool();
}
