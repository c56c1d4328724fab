#pragma once

#include "chat/engine/ConfirmCardState.h"
#include "chat/engine/ConfirmContinuation.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// What a confirmation came back with: whether the operation ran, the text for the user,
// whether the card still stands, and the turn to continue with.
struct ConfirmOutcome {
  bool ok = false;
  QString message;
  ConfirmCardState cardState = ConfirmCardState::live;
  std::optional<ConfirmContinuation> continuation;

  // The reply of the confirm request, whatever its HTTP status (`status` only enters the
  // failure text); a body that is no object counts as an empty one.
  static ConfirmOutcome fromReply(int status, const QJsonObject& body);
  // A confirmation that never reached the service: the card stands, nothing continues.
  static ConfirmOutcome failed(const QString& message);

  friend bool operator==(const ConfirmOutcome&, const ConfirmOutcome&) = default;
};
