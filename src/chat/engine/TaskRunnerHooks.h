#pragma once

#include "state/BubbleColor.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the task runner asks of areas above it. The app's wiring sets these; an unset hook
// means the neighbour is not there, and the runner goes on without it.
struct TaskRunnerHooks {
  // App state: a toast bubble for `seconds`.
  std::function<void(const QString& message, BubbleColor color, double seconds)> showBubble;
  // Conversations: reload the session list (a Feishu conversation gained an answer).
  std::function<void()> loadConversations;
  // Conversations: the local folder the user bound to the session; none when it has none.
  // Unset: no session has a folder, so a scheduled run gets none.
  std::function<std::optional<QString>(const QString& sessionId)> boundFolder;
  // Side panel: the capability report of a scheduled run's session (unset: the names alone).
  std::function<QJsonArray(const QStringList& names, const std::optional<QString>& sessionId)>
      capabilityReport;
};
