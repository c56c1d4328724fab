#pragma once

#include "chat/engine/MessageAttachment.h"
#include "chat/engine/TurnSendOptions.h"

#include <QList>
#include <QString>

#include <optional>

class OfficeSendGate;
class ShownSessionWrites;
class SignedInIdentity;
class WebSocketChatService;
struct OfficePendingSend;

// The office gate of a send: while documents are open in the office editor, a turn waits for
// their summary before it goes, and a turn that cannot wait goes back to the draft. A part of the
// engine, made with it and gone with it, over the gate's records (OfficeSendGate). Main thread.
class OfficeSendDesk {
 public:
  // What the desk calls of the engine's inside, one slice each.
  struct Core {
    ShownSessionWrites& shown;
    SignedInIdentity& identity;
  };

  OfficeSendDesk(WebSocketChatService& engine, const Core& core, OfficeSendGate& gate);

  // The account an unsent office turn is kept for: the tenant code and the union id on two
  // lines ("local" for either when absent).
  QString accountScope() const;
  // The first step of a send: true when it took the turn over while the open office documents
  // are summarised (the caller stops); the turn is sent again, prepared, when they are.
  // `options` are those the turn goes with; a turn taken over keeps them for its replay.
  bool prepare(const QString& text, const QList<MessageAttachment>& images, bool toLocalAgent,
               bool prepared, const TurnSendOptions& options);
  // The user's stop reached a preparing send: its turn goes back to the draft.
  void cancelPreparation(const QString& sessionId);

 private:
  void completePreparation(const QString& sessionId, const OfficePendingSend& pending,
                           const TurnSendOptions& bindings, const std::optional<QString>& context);
  // Whether the send prepared under `token` is still the session's current one, the session
  // still shown and the account still `scope`.
  bool isStillWanted(const QString& sessionId, const QString& token, const QString& scope) const;
  // Hands an unsent turn to the office draft recovery and tells the chat panel.
  void keepUnsentTurn(const QString& scope, const QString& sessionId, const QString& text,
                      const QList<MessageAttachment>& images);

  WebSocketChatService& engine_;
  Core core_;
  OfficeSendGate& gate_;
};
