#pragma once

#include <QString>

#include <optional>

struct ChatMessage;

// What the parts note and ask of the confirmation cards (ConfirmCardDesk): the messages that
// show one, the outcomes a written reply keeps and the continuation a confirmation asked for.
class ConfirmCards {
 public:
  virtual void noteCardMessage(const QString& msgId) = 0;
  virtual bool showsConfirmCard(const QString& msgId) const = 0;
  // What the reply's round did outlives the caches (CardOutcomes::keepRound).
  virtual void keepRoundOutcomes(const QString& sessionId, const ChatMessage& reply) = 0;
  // The continuation for the session's next turn, forgotten as it is handed out.
  virtual std::optional<QString> takeConfirmContinuation(const QString& sessionId) = 0;

 protected:
  ~ConfirmCards() = default;
};
