#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The two reads of a service's JSON reply body that several callers make alike.
namespace ServiceReplyBody {

// The object under the body's "data"; none when the body is no object or has none.
std::optional<QJsonObject> dataObject(const QByteArray& body);
// What a failed reply says: its "detail" text, else its "msg" text.
std::optional<QString> failureText(const QByteArray& body);

}  // namespace ServiceReplyBody
