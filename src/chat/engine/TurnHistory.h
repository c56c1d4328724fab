#pragma once

#include "chat/engine/ChatMessage.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The messages a turn carries as history: those the engine holds of the session (the shown
// list, the kept list, or the list as the turn started), never another session's; none when
// only the session's file holds them, which readTurnHistory reads off the main thread and hands
// to `done` on it while the engine lives.
class TurnHistory {
 public:
  virtual std::optional<QList<ChatMessage>> keptTurnHistory(
      const std::optional<QString>& sessionId) = 0;
  virtual void readTurnHistory(const QString& sessionId,
                               std::function<void(const QList<ChatMessage>&)> done) = 0;

 protected:
  ~TurnHistory() = default;
};
