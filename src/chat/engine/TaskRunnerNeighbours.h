#pragma once

#include "state/BubbleColor.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <optional>

// What the task runner asks of the areas above it. Each neighbour binds its own port at
// start-up; until then the null object answers as the neighbour's absence implies.

// The app state: toasts.
class TaskRunnerAppState {
 public:
  virtual ~TaskRunnerAppState() = default;
  virtual void showBubble(const QString& message, BubbleColor color, double seconds) = 0;
};

class NullTaskRunnerAppState final : public TaskRunnerAppState {
 public:
  void showBubble(const QString&, BubbleColor, double) override {}
};

// The session folders: the local folder the user bound to a session (none: it has none).
class TaskRunnerSessionFolders {
 public:
  virtual ~TaskRunnerSessionFolders() = default;
  virtual std::optional<QString> boundFolder(const QString& sessionId) const = 0;
};

// Without it no session has a folder, so a scheduled run gets none.
class NullTaskRunnerSessionFolders final : public TaskRunnerSessionFolders {
 public:
  std::optional<QString> boundFolder(const QString&) const override { return std::nullopt; }
};

// The side panel: the capability report of a scheduled run's session.
class TaskRunnerCapabilities {
 public:
  virtual ~TaskRunnerCapabilities() = default;
  virtual QJsonArray capabilityReport(const QStringList& names,
                                      const std::optional<QString>& sessionId) const = 0;
};

// Without a side panel the report is the names alone.
class NullTaskRunnerCapabilities final : public TaskRunnerCapabilities {
 public:
  QJsonArray capabilityReport(const QStringList& names,
                              const std::optional<QString>&) const override {
    return QJsonArray::fromStringList(names);
  }
};
