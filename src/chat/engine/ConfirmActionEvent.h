#pragma once

#include "chat/engine/ConfirmActionData.h"

#include <QDateTime>
#include <QJsonObject>

#include <optional>

// Reading the card of a "confirm_action" stream event.
namespace ConfirmActionEvent {

// None without a non-empty "handle_id". The operation's parameters become display texts: a
// string as it is, anything else in its compact JSON form.
std::optional<ConfirmActionData> read(const QJsonObject& event, const QDateTime& receivedAt);

}  // namespace ConfirmActionEvent
