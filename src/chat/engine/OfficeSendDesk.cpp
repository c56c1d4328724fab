#include "chat/engine/OfficeSendDesk.h"

#include "chat/engine/ChatEngine.h"
#include "chat/engine/OfficePendingSend.h"
#include "chat/engine/OfficeSendGate.h"
#include "chat/engine/ShownSessionWrites.h"
#include "chat/engine/SignedInIdentity.h"

#include "core/Guarded.h"
#include "core/MainThreadCheck.h"

#include <QPointer>

#include <memory>
#include <utility>

namespace {

constexpr std::chrono::seconds kOfficeWarningDuration{3};

}  // namespace

OfficeSendDesk::OfficeSendDesk(WebSocketChatService& engine, const Core& core, OfficeSendGate& gate)
    : engine_(engine), core_(core), gate_(gate) {}

QString OfficeSendDesk::accountScope() const {
  const auto orLocal = [](const std::optional<QString>& value) {
    return value && !value->isEmpty() ? *value : QStringLiteral("local");
  };
  return orLocal(core_.identity.tenantCode()) + QLatin1Char('\n') +
         orLocal(core_.identity.userUnionId());
}

bool OfficeSendDesk::prepare(const QString& text, const QList<MessageAttachment>& images,
                             bool toLocalAgent, bool prepared, const TurnSendOptions& options) {
  VELTO_EXPECT_MAIN_THREAD();
  if (prepared) return false;
  const std::optional<QString> current = engine_.currentSessionId();
  if (!current) return false;
  const QString sessionId = *current;
  if (!engine_.officeDesk()->hasOpenEditor()) {
    gate_.dropContext(sessionId);
    gate_.dropBindings(sessionId);
    return false;
  }

  // A send refused below loses its options with it; a held one keeps them for its replay.
  TurnSendOptions bindings = options;
  const QString scope = accountScope();
  const std::optional<QString> token = gate_.preparation().begin(sessionId);
  if (!token) {
    keepUnsentTurn(scope, sessionId, text, images);
    engine_.appState()->warn(QStringLiteral("正在准备上一条消息，未发送内容已保留在原会话。"),
                             kOfficeWarningDuration);
    return true;
  }

  OfficePendingSend pending{.token = *token,
                            .scope = scope,
                            .text = text,
                            .images = images,
                            .toLocalAgent = toLocalAgent};
  gate_.holdSend(sessionId, pending);
  core_.shown.syncStreamingState();
  // The desk lives as long as the engine, the context of each continuation here.
  QMetaObject::invokeMethod(
      &engine_,
      [this, sessionId, pending = std::move(pending), bindings = std::move(bindings)] {
        // Stopped before the task ran: nothing to summarise for.
        if (!gate_.preparation().isCurrent(sessionId, pending.token)) return;
        auto delivered = std::make_shared<bool>(false);
        auto done = guarded(&engine_, [this, sessionId, pending, bindings,
                                       delivered](const std::optional<QString>& context) {
          if (std::exchange(*delivered, true)) return;
          completePreparation(sessionId, pending, bindings, context);
        });
        auto stillWanted = [self = QPointer(&engine_), this, sessionId, token = pending.token,
                            scope = pending.scope] {
          return self && isStillWanted(sessionId, token, scope);
        };
        engine_.officeDesk()->contextForSend(sessionId, std::move(stillWanted), std::move(done));
      },
      Qt::QueuedConnection);
  return true;
}

void OfficeSendDesk::completePreparation(const QString& sessionId, const OfficePendingSend& pending,
                                         const TurnSendOptions& bindings,
                                         const std::optional<QString>& context) {
  VELTO_EXPECT_MAIN_THREAD();
  // A stop, or a stop followed by a newer send, took the token: this turn is not ours to send.
  if (!gate_.preparation().finish(sessionId, pending.token)) return;
  gate_.dropSend(sessionId);
  core_.shown.syncStreamingState();

  if (engine_.currentSessionId() == sessionId && accountScope() == pending.scope &&
      !engine_.isSessionBusy(sessionId)) {
    if (context) {
      gate_.keepContext(sessionId, *context);
    } else {
      gate_.dropContext(sessionId);
    }
    gate_.keepBindings(sessionId, bindings);
    if (pending.toLocalAgent) {
      engine_.sendToLocalAgent(pending.text, pending.images, true);
    } else {
      engine_.sendToServerAgent(pending.text, pending.images, true);
    }
    return;
  }
  gate_.dropContext(sessionId);
  keepUnsentTurn(pending.scope, sessionId, pending.text, pending.images);
  engine_.appState()->warn(
      QStringLiteral("会话已变化或正在处理其他消息，未发送内容已保留在原会话。"),
      kOfficeWarningDuration);
}

bool OfficeSendDesk::isStillWanted(const QString& sessionId, const QString& token,
                                   const QString& scope) const {
  return gate_.preparation().isCurrent(sessionId, token) &&
         engine_.currentSessionId() == sessionId && accountScope() == scope;
}

void OfficeSendDesk::cancelPreparation(const QString& sessionId) {
  const std::optional<OfficePendingSend> pending = gate_.takeSend(sessionId);
  if (!pending) return;
  if (!gate_.preparation().finish(sessionId, pending->token)) return;
  gate_.dropContext(sessionId);
  core_.shown.syncStreamingState();
  keepUnsentTurn(pending->scope, sessionId, pending->text, pending->images);
  engine_.appState()->warn(QStringLiteral("已取消消息准备，未发送内容已保留在原会话。"),
                           kOfficeWarningDuration);
}

void OfficeSendDesk::keepUnsentTurn(const QString& scope, const QString& sessionId,
                                    const QString& text, const QList<MessageAttachment>& images) {
  QList<MessageImage> kept;
  kept.reserve(images.size());
  for (const MessageAttachment& attachment : images) kept.append(attachment.image);
  engine_.appState()->recoverOfficeDraft(scope, sessionId, text, kept);
  QMetaObject::invokeMethod(
      &engine_, [this, sessionId] { Q_EMIT engine_.officeSendRecovered(sessionId); },
      Qt::QueuedConnection);
}
