#include "web/BridgeMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace {

std::optional<QString> flatten(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      const double number = value.toDouble();
      if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 1e15)
        return QString::number(static_cast<qint64>(number));
      return QString::number(number, 'g', 17);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<BridgeRequest> decodeBridgeMessage(const QJsonValue& body) {
  if (!body.isString()) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body.toString().toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  const QJsonValue version = object.value(QStringLiteral("v"));
  if (!version.isDouble() || version.toDouble() != 1.0) return std::nullopt;
  const QJsonValue type = object.value(QStringLiteral("type"));
  if (!type.isString() || type.toString().isEmpty()) return std::nullopt;
  BridgeRequest request;
  request.type = type.toString();
  request.id = object.value(QStringLiteral("id")).toString();
  const QJsonObject payload = object.value(QStringLiteral("payload")).toObject();
  for (auto it = payload.begin(); it != payload.end(); ++it) {
    if (const auto text = flatten(it.value())) request.payload.insert(it.key(), *text);
  }
  return request;
}

QString bridgePayloadJSON(const QJsonObject& object) {
  // QJsonObject keeps its keys sorted and Qt never escapes "/".
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString jsonStringLiteral(const QString& text) {
  const QString array =
      QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
  return array.mid(1, array.size() - 2);
}

QString pushToPageScript(const QString& id, const QString& type, const QJsonObject& payload) {
  const QJsonObject envelope{{QStringLiteral("v"), 1},
                             {QStringLiteral("id"), id},
                             {QStringLiteral("type"), type},
                             {QStringLiteral("payload"), payload}};
  return QStringLiteral(
             "(function () {\n"
             "var w = window.__VELTO_WEB__;\n"
             "if (!w || typeof w.receive !== 'function') return false;\n"
             "w.receive(%1);\n"
             "return true;\n"
             "})();")
      .arg(jsonStringLiteral(bridgePayloadJSON(envelope)));
}

QJsonObject textPayload(const QMap<QString, QString>& values) {
  QJsonObject object;
  for (auto it = values.cbegin(); it != values.cend(); ++it) object.insert(it.key(), it.value());
  return object;
}
