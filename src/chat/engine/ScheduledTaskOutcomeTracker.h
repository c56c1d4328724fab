#pragma once

#include "chat/engine/ScheduledTaskOutcome.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// Condenses the events and the reply of one agent run into its outcome: the text of every
// chunk, the last error, whether the quota ran out, and a refused HTTP status.
struct ScheduledTaskOutcomeTracker {
  QString finalText;
  std::optional<QString> errorMessage;
  bool quotaExhausted = false;
  std::optional<QString> httpRejection;

  void consume(const QJsonObject& event);
  // Describes a status outside 200...299; `kind` is the reply's duplicate-round header.
  void noteHTTPRejection(int status, const std::optional<QString>& kind, const QString& body);
  // A rejection wins, then the quota, then an error event, then the transport error.
  ScheduledTaskOutcome resolve(const std::optional<QString>& transportError) const;
};
