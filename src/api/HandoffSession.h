#pragma once

#include <QString>

// The session a hand-off opened on the service.
struct HandoffSession {
  QString sessionId;
  QString title;

  bool operator==(const HandoffSession&) const = default;
};
