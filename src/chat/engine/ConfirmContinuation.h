#pragma once

#include <QString>

// The turn a confirmed or rejected card asks to continue with: the text sent as the session's
// next user turn, and the id that turn's request carries back.
struct ConfirmContinuation {
  QString text;  // trimmed, never empty
  QString id;    // empty when the service sent none

  friend bool operator==(const ConfirmContinuation&, const ConfirmContinuation&) = default;
};
