#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CardOutcomes;
class WebSocketChatService;
struct ConfirmOutcome;

// The confirmation cards of the engine's rounds: the user's recorded decisions (the book the
// card views share, kept per account and team), the confirms waiting on a request under
// way, the continuation a confirmation asked for by session, and the messages that show a card.
// Only the engine changes it; everyone else reads. Main thread.
class ConfirmCardDesk {
 public:
  using ConfirmCompletion = std::function<void(const ConfirmOutcome& outcome)>;

  // Records the decisions in `outcomes`, which the views that draw the cards share.
  explicit ConfirmCardDesk(std::shared_ptr<CardOutcomes> outcomes);

  // The continuation a confirmation asked for as the session's next turn, by session.
  const QHash<QString, QString>& continuations() const { return continuations_; }
  // The messages with a confirmation card whose round may still run.
  const QSet<QString>& cardMessages() const { return cardMessages_; }

 private:
  friend class WebSocketChatService;

  // The recorded decisions.
  CardOutcomes& outcomes() { return *outcomes_; }
  // Whether a confirm request for the card (by its key) is under way; `completion` then waits
  // on it too.
  bool joinInFlight(const QString& key, ConfirmCompletion& completion);
  void startInFlight(const QString& key, ConfirmCompletion completion);
  // The completions waiting on the card's reply, forgotten as they are handed out.
  QList<ConfirmCompletion> finishInFlight(const QString& key) { return inFlight_.take(key); }
  void keepContinuation(const QString& sessionId, const QString& continuationId) {
    continuations_.insert(sessionId, continuationId);
  }
  std::optional<QString> takeContinuation(const QString& sessionId);
  void noteCardMessage(const QString& msgId) { cardMessages_.insert(msgId); }
  // Only the card messages among `live` are kept.
  void keepCardMessagesAmong(const QSet<QString>& live) { cardMessages_.intersect(live); }
  // The previous identity's waits and continuations go (a reset); its decisions stay in its
  // own book, which the next identity does not read.
  void clear();

  std::shared_ptr<CardOutcomes> outcomes_;  // never null
  // Completions waiting on the confirm request under way for a card.
  QHash<QString, QList<ConfirmCompletion>> inFlight_;
  QHash<QString, QString> continuations_;
  QSet<QString> cardMessages_;
};
