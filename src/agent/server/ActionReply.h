#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The reply builders every local action shares: one compact JSON object, with a fixed literal
// in its place should it not serialise.
namespace ActionReply {

// {"ok": false, "error": text}
QByteArray error(const QString& text);
// The result with `ok` set to true, replacing any `ok` it had.
QByteArray ok(QJsonObject result);
// Another component's object, unchanged.
QByteArray json(const QJsonObject& object);
// {"ok": false, "error": text, "timed_out": true}
QByteArray timedOut(const QString& text);
// A failure with further members (`reason`, `error_code`, ...).
QByteArray failure(const QString& text, QJsonObject members);

}  // namespace ActionReply
