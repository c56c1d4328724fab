#pragma once

#include <QString>

#include <functional>
#include <optional>

// What a turn asks of its surroundings before it goes: the user's memory block (MemoryFetch),
// the stable context of its session's folder, and whether another session of its project
// streams.
class TurnContext {
 public:
  virtual void fetchMemoryContext(std::function<void(const QString& block)> completion) = 0;
  // The memory and criteria sections of the session's folder (none without a folder).
  virtual std::optional<QString> projectStableContext(const QString& sessionId) const = 0;
  // The container of the session's project when another session of it streams.
  virtual std::optional<QString> projectBusyElsewhere(const QString& sessionId) = 0;

 protected:
  ~TurnContext() = default;
};
