#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class CardOutcomes;
class WebSocketChatService;
struct ConfirmOutcome;
struct EngineTestSeam;

// The confirmation cards of the engine's rounds: the user's recorded decisions (kept with the
// session caches), the confirms waiting on a request under way, the continuation a
// confirmation asked for by session, and the messages that show a card. Only the engine changes
// it; everyone else reads. Main thread.
class ConfirmCardDesk {
 public:
  using ConfirmCompletion = std::function<void(const ConfirmOutcome& outcome)>;

  // The continuation a confirmation asked for as the session's next turn, by session.
  const QHash<QString, QString>& continuations() const { return continuations_; }
  // The messages with a confirmation card whose round may still run.
  const QSet<QString>& cardMessages() const { return cardMessages_; }

 private:
  friend class WebSocketChatService;
  friend struct EngineTestSeam;

  std::shared_ptr<CardOutcomes> outcomes_;  // made on first use
  // Completions waiting on the confirm request under way for a handle.
  QHash<QString, QList<ConfirmCompletion>> inFlight_;
  QHash<QString, QString> continuations_;
  QSet<QString> cardMessages_;
};
