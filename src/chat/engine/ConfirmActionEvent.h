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

// The fingerprint of an event's "operation": a stable hash of the compact JSON of its service,
// subcommand and parameters as sent (an object's keys in order, members with no value left out
// and no parameters one with an empty set, so the same action always gives the same text).
QString fingerprint(const QJsonObject& operation);
// The card's own fingerprint, else the one its display values give (a card kept by an earlier
// build); the two agree where every parameter was text.
QString fingerprint(const ConfirmActionData& card);

}  // namespace ConfirmActionEvent
