#include "chat/ui/ArtifactsPanelOverlay.h"

#include "chat/engine/ChatEngine.h"
#include "chat/ui/ArtifactsPopover.h"
#include "chat/ui/ArtifactsPopoverHost.h"

#include "ui/ReduceMotionAnimation.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

namespace {

// The card's arrival, kept on the card so that its own animation and the layout agree.
constexpr const char* arrivalKey = "veltoArrival";

}  // namespace

ArtifactsPanelOverlay::ArtifactsPanelOverlay(Environment environment, QWidget* column)
    : QObject(column),
      env_(std::move(environment)),
      column_(column),
      host_(new ArtifactsPopoverHost(env_.artifacts, this)) {
  connect(host_, &ArtifactsPopoverHost::changed, this, &ArtifactsPanelOverlay::sync);
  connect(&env_.engine, &WebSocketChatService::currentSessionIdChanged, this,
          [this] { host_->showSession(env_.engine.currentSessionId()); });
  connect(&env_.engine, &WebSocketChatService::streamingSessionIdsChanged, this,
          [this] { host_->streamingSessionsChanged(env_.engine.streamingSessionIds()); });
  column_->installEventFilter(this);
  if (column_->isVisible()) host_->showSession(env_.engine.currentSessionId());
}

ArtifactsPopover* ArtifactsPanelOverlay::card() const {
  return card_;
}

ArtifactsPopover* ArtifactsPanelOverlay::leavingCard() const {
  return leaving_;
}

bool ArtifactsPanelOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == column_) {
    if (event->type() == QEvent::Show) host_->showSession(env_.engine.currentSessionId());
    if (event->type() == QEvent::Resize) place();
  }
  return QObject::eventFilter(watched, event);
}

void ArtifactsPanelOverlay::sync() {
  const QString sessionId = host_->currentSessionId();
  if (!host_->cardShown()) {
    leave(card_);
    card_ = nullptr;
    return;
  }
  if (card_ && card_->sessionId() == sessionId) return;
  leave(card_);
  card_ = new ArtifactsPopover(sessionId, env_.artifacts, env_.theme,
                               {.onClose =
                                    [host = QPointer(host_)] {
                                      if (host) host->close();
                                    },
                                .openURL = env_.openURL},
                               column_);
  card_->setObjectName(QStringLiteral("ArtifactsPopover"));
  card_->setGraphicsEffect(new QGraphicsOpacityEffect(card_));
  card_->adjustSize();
  setArrival(card_, 0, restingPlace(card_));
  card_->show();
  card_->raise();
  transition(card_, 0, 1);
}

void ArtifactsPanelOverlay::leave(ArtifactsPopover* card) {
  if (!card) return;
  // One card leaves at a time; an older one still on its way goes at once.
  if (leaving_ && leaving_ != card) leaving_->deleteLater();
  leaving_ = card;
  // Gone from the user's reach while it leaves.
  card->setAttribute(Qt::WA_TransparentForMouseEvents);
  transition(card, arrival(card), 0);
}

void ArtifactsPanelOverlay::transition(ArtifactsPopover* card, qreal from, qreal to) {
  // A card that turns back mid-way starts from where it is.
  for (auto* running : card->findChildren<QVariantAnimation*>(QString::fromLatin1(arrivalKey),
                                                              Qt::FindDirectChildrenOnly))
    running->stop();
  auto* animation = new QVariantAnimation(card);
  animation->setObjectName(QString::fromLatin1(arrivalKey));
  animation->setDuration(transitionMSecs);
  animation->setEasingCurve(QEasingCurve::OutQuad);
  animation->setStartValue(from);
  animation->setEndValue(to);
  connect(animation, &QVariantAnimation::valueChanged, card, [this, card](const QVariant& value) {
    setArrival(card, value.toReal(), restingPlace(card));
  });
  if (to == 0) connect(animation, &QAbstractAnimation::finished, card, &QObject::deleteLater);
  ReduceMotionAnimation::start(animation, QAbstractAnimation::DeleteWhenStopped);
}

qreal ArtifactsPanelOverlay::arrival(const ArtifactsPopover* card) {
  if (!card) return 0;
  const QVariant value = card->property(arrivalKey);
  return value.isValid() ? value.toReal() : 1.0;
}

void ArtifactsPanelOverlay::setArrival(ArtifactsPopover* card, qreal arrival, QPoint rest) {
  card->setProperty(arrivalKey, arrival);
  if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(card->graphicsEffect()))
    fade->setOpacity(arrival);
  // Out of sight, the card lies just above the column's top edge.
  const int above = -card->height();
  card->move(rest.x(), int(std::lround(above + (rest.y() - above) * arrival)));
}

QPoint ArtifactsPanelOverlay::restingPlace(const ArtifactsPopover* card) const {
  // The card's shadows lie outside it: the card itself keeps the insets.
  const QMargins shadow = ArtifactsPopover::shadowMargins();
  return {column_->width() - trailingInset - card->width() + shadow.right(),
          topInset - shadow.top()};
}

void ArtifactsPanelOverlay::place() {
  for (ArtifactsPopover* card : {card_.data(), leaving_.data()}) {
    if (!card) continue;
    card->adjustSize();
    setArrival(card, arrival(card), restingPlace(card));
    card->raise();
  }
}
