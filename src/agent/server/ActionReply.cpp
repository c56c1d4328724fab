#include "agent/server/ActionReply.h"

#include <QJsonDocument>

namespace {

QByteArray replyBytes(const QJsonObject& object, const char* fallback) {
  QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
  if (bytes.isEmpty()) return QByteArray(fallback);
  return bytes;
}

}  // namespace

QByteArray ActionReply::error(const QString& text) {
  return failure(text, {});
}

QByteArray ActionReply::ok(QJsonObject result) {
  result.insert(QStringLiteral("ok"), true);
  return replyBytes(result, R"({"ok":true})");
}

QByteArray ActionReply::json(const QJsonObject& object) {
  return replyBytes(object, R"({"ok":false})");
}

QByteArray ActionReply::timedOut(const QString& text) {
  return failure(text, {{QStringLiteral("timed_out"), true}});
}

QByteArray ActionReply::failure(const QString& text, QJsonObject members) {
  members.insert(QStringLiteral("ok"), false);
  members.insert(QStringLiteral("error"), text);
  return replyBytes(members, R"({"ok":false})");
}
