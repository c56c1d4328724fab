#include "chat/engine/WebSocketChatService.h"

#include "core/ConfigManager.h"
#include "core/MainThreadCheck.h"

#include <memory>
#include <utility>

namespace {

constexpr std::chrono::seconds kOfficeWarningDuration{3};

}  // namespace

QString WebSocketChatService::officeAccountScope() const {
  const auto orLocal = [](const std::optional<QString>& value) {
    return value && !value->isEmpty() ? *value : QStringLiteral("local");
  };
  return orLocal(env_.config.tenantCode()) + QLatin1Char('\n') + orLocal(env_.config.userUnionId());
}

bool WebSocketChatService::prepareOfficeSend(const QString& text,
                                             const QList<MessageAttachment>& images,
                                             bool toLocalAgent, bool prepared,
                                             const TurnSendOptions& options) {
  VELTO_EXPECT_MAIN_THREAD();
  if (prepared) return false;
  const std::optional<QString> current = currentSessionId();
  if (!current) return false;
  const QString sessionId = *current;
  if (!officeDesk_->hasOpenEditor()) {
    state_->officeGate.dropContext(sessionId);
    state_->officeGate.dropBindings(sessionId);
    return false;
  }

  // A send refused below loses its options with it; a held one keeps them for its replay.
  OfficeSendBindings bindings = options;
  const QString scope = officeAccountScope();
  const std::optional<QString> token = state_->officeGate.preparation().begin(sessionId);
  if (!token) {
    keepUnsentOfficeTurn(scope, sessionId, text, images);
    appState_->warn(QStringLiteral("正在准备上一条消息，未发送内容已保留在原会话。"),
                    kOfficeWarningDuration);
    return true;
  }

  OfficePendingSend pending{.token = *token,
                            .scope = scope,
                            .text = text,
                            .images = images,
                            .toLocalAgent = toLocalAgent};
  state_->officeGate.holdSend(sessionId, pending);
  syncStreamingState();
  QMetaObject::invokeMethod(
      this,
      [this, sessionId, pending = std::move(pending), bindings = std::move(bindings)] {
        // Stopped before the task ran: nothing to summarise for.
        if (!state_->officeGate.preparation().isCurrent(sessionId, pending.token)) return;
        auto delivered = std::make_shared<bool>(false);
        auto done = [self = QPointer(this), sessionId, pending, bindings,
                     delivered](const std::optional<QString>& context) {
          if (!self || std::exchange(*delivered, true)) return;
          self->completeOfficePreparation(sessionId, pending, bindings, context);
        };
        auto stillWanted = [self = QPointer(this), sessionId, token = pending.token,
                            scope = pending.scope] {
          return self && self->isOfficeSendStillWanted(sessionId, token, scope);
        };
        officeDesk_->contextForSend(sessionId, std::move(stillWanted), std::move(done));
      },
      Qt::QueuedConnection);
  return true;
}

void WebSocketChatService::completeOfficePreparation(const QString& sessionId,
                                                     const OfficePendingSend& pending,
                                                     const OfficeSendBindings& bindings,
                                                     const std::optional<QString>& context) {
  VELTO_EXPECT_MAIN_THREAD();
  // A stop, or a stop followed by a newer send, took the token: this turn is not ours to send.
  if (!state_->officeGate.preparation().finish(sessionId, pending.token)) return;
  state_->officeGate.dropSend(sessionId);
  syncStreamingState();

  if (currentSessionId() == sessionId && officeAccountScope() == pending.scope &&
      !isSessionBusy(sessionId)) {
    if (context) {
      state_->officeGate.keepContext(sessionId, *context);
    } else {
      state_->officeGate.dropContext(sessionId);
    }
    state_->officeGate.keepBindings(sessionId, bindings);
    if (pending.toLocalAgent) {
      sendToLocalAgent(pending.text, pending.images, true);
    } else {
      sendToServerAgent(pending.text, pending.images, true);
    }
    return;
  }
  state_->officeGate.dropContext(sessionId);
  keepUnsentOfficeTurn(pending.scope, sessionId, pending.text, pending.images);
  appState_->warn(QStringLiteral("会话已变化或正在处理其他消息，未发送内容已保留在原会话。"),
                  kOfficeWarningDuration);
}

bool WebSocketChatService::isOfficeSendStillWanted(const QString& sessionId, const QString& token,
                                                   const QString& scope) const {
  return state_->officeGate.preparation().isCurrent(sessionId, token) &&
         currentSessionId() == sessionId && officeAccountScope() == scope;
}

void WebSocketChatService::cancelOfficePreparation(const QString& sessionId) {
  const std::optional<OfficePendingSend> pending = state_->officeGate.takeSend(sessionId);
  if (!pending) return;
  if (!state_->officeGate.preparation().finish(sessionId, pending->token)) return;
  state_->officeGate.dropContext(sessionId);
  syncStreamingState();
  keepUnsentOfficeTurn(pending->scope, sessionId, pending->text, pending->images);
  appState_->warn(QStringLiteral("已取消消息准备，未发送内容已保留在原会话。"),
                  kOfficeWarningDuration);
}

void WebSocketChatService::keepUnsentOfficeTurn(const QString& scope, const QString& sessionId,
                                                const QString& text,
                                                const QList<MessageAttachment>& images) {
  QList<MessageImage> kept;
  kept.reserve(images.size());
  for (const MessageAttachment& attachment : images) kept.append(attachment.image);
  appState_->recoverOfficeDraft(scope, sessionId, text, kept);
  QMetaObject::invokeMethod(
      this, [this, sessionId] { Q_EMIT officeSendRecovered(sessionId); }, Qt::QueuedConnection);
}
