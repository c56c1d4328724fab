#pragma once

#include <QString>

// How a session hand-off ended: the new session, or the reason for the user why not.
struct HandoffResult {
  bool isOk = false;
  QString sessionId;  // ok only
  QString title;      // ok only
  QString reason;     // failed only

  static HandoffResult ok(const QString& sessionId, const QString& title) {
    return {true, sessionId, title, {}};
  }
  static HandoffResult failed(const QString& reason) { return {false, {}, {}, reason}; }

  bool operator==(const HandoffResult&) const = default;
};
