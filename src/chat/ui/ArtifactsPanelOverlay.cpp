#include "chat/ui/ArtifactsPanelOverlay.h"

#include "chat/engine/WebSocketChatService.h"
#include "chat/ui/ArtifactsPopover.h"
#include "chat/ui/ArtifactsPopoverHost.h"

#include <QEvent>
#include <QWidget>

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
    if (card_) card_->deleteLater();
    card_ = nullptr;
    return;
  }
  if (card_ && card_->sessionId() == sessionId) return;
  if (card_) card_->deleteLater();
  card_ = new ArtifactsPopover(sessionId, env_.artifacts, env_.theme,
                               {.onClose = [host = QPointer(host_)] {
                                  if (host) host->close();
                                },
                                .openURL = env_.openURL},
                               column_);
  card_->setObjectName(QStringLiteral("ArtifactsPopover"));
  place();
  card_->show();
  card_->raise();
}

void ArtifactsPanelOverlay::place() {
  if (!card_) return;
  card_->adjustSize();
  // The card's shadows lie outside it: the card itself keeps the insets.
  const QMargins shadow = ArtifactsPopover::shadowMargins();
  card_->move(column_->width() - trailingInset - card_->width() + shadow.right(),
              topInset - shadow.top());
  card_->raise();
}
