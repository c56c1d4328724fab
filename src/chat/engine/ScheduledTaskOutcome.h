#pragma once

#include <QString>

// What one agent run of the task runner came to: the answer text, a failure with its message,
// or a run the service did not carry out because the day's quota is used up.
struct ScheduledTaskOutcome {
  enum class Kind { completed, failed, quotaExhausted };

  Kind kind = Kind::completed;
  // The answer of a completed run (possibly empty), else the message.
  QString text;

  static ScheduledTaskOutcome completed(const QString& text) { return {Kind::completed, text}; }
  static ScheduledTaskOutcome failed(const QString& message) { return {Kind::failed, message}; }
  static ScheduledTaskOutcome quotaExhausted(const QString& message) {
    return {Kind::quotaExhausted, message};
  }

  friend bool operator==(const ScheduledTaskOutcome&, const ScheduledTaskOutcome&) = default;
};
