#include "chat/engine/ConfirmActionEvent.h"

#include "api/ParamPanelPush.h"
#include "core/JsonRead.h"
#include "core/Sha256.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ConfirmActionEvent {

std::optional<ConfirmActionData> read(const QJsonObject& event, const QDateTime& receivedAt) {
  const QString handleId = JsonRead::stringOr(event, QStringLiteral("handle_id"));
  if (handleId.isEmpty()) return std::nullopt;
  const QJsonObject operation =
      JsonRead::object(event, QStringLiteral("operation")).value_or(QJsonObject());
  ConfirmActionData card;
  card.handleId = handleId;
  card.message = JsonRead::stringOr(event, QStringLiteral("message"),
                                    QStringLiteral("需要确认才能继续这一步操作"));
  card.service = JsonRead::stringOr(operation, QStringLiteral("service"));
  card.subcommand = JsonRead::stringOr(operation, QStringLiteral("subcommand"));
  // The same display form as the values of a parameter panel.
  card.params = ParamPanelPush::stringifyValues(
      JsonRead::object(operation, QStringLiteral("params")).value_or(QJsonObject()));
  card.ttlSeconds = JsonRead::integer(event, QStringLiteral("ttl_seconds"));
  card.highRisk = JsonRead::boolean(event, QStringLiteral("high_risk")).value_or(false);
  card.receivedAt = receivedAt;
  card.fingerprint = fingerprint(operation);
  return card;
}

namespace {

// A value as it means: an object without its members that hold no value (null), at any depth.
// A list keeps its places.
QJsonValue meaningOf(const QJsonValue& value) {
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    QJsonObject meant;
    for (auto it = object.begin(); it != object.end(); ++it)
      if (const QJsonValue member = meaningOf(it.value()); !member.isUndefined())
        meant.insert(it.key(), member);
    return meant;
  }
  if (value.isArray()) {
    QJsonArray meant;
    for (const QJsonValue& element : value.toArray()) {
      const QJsonValue kept = meaningOf(element);
      meant.append(kept.isUndefined() ? QJsonValue(QJsonValue::Null) : kept);
    }
    return meant;
  }
  return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
}

QString fingerprintOf(const QJsonValue& service, const QJsonValue& subcommand,
                      const QJsonValue& params) {
  // A JSON object is written with its keys sorted: one action, one text, whatever order the
  // service wrote its fields in, whatever it wrote between them, however it wrote a character
  // or a number. A member with no value and no member are one; so are no parameters and an
  // empty set of them. (Inserting an undefined value leaves the member out.)
  QJsonValue parameters = meaningOf(params);
  if (parameters.isObject() && parameters.toObject().isEmpty())
    parameters = QJsonValue(QJsonValue::Undefined);
  const QJsonObject canonical{{QStringLiteral("service"), meaningOf(service)},
                              {QStringLiteral("subcommand"), meaningOf(subcommand)},
                              {QStringLiteral("params"), parameters}};
  return sha256HexPrefix(QString::fromUtf8(QJsonDocument(canonical).toJson(QJsonDocument::Compact)),
                         32);
}

}  // namespace

QString fingerprint(const QJsonObject& operation) {
  return fingerprintOf(operation.value(QStringLiteral("service")),
                       operation.value(QStringLiteral("subcommand")),
                       operation.value(QStringLiteral("params")));
}

QString fingerprint(const ConfirmActionData& card) {
  if (!card.fingerprint.isEmpty()) return card.fingerprint;
  QJsonObject params;
  for (auto it = card.params.cbegin(); it != card.params.cend(); ++it)
    params.insert(it.key(), it.value());
  const auto text = [](const QString& value) {
    return value.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(value);
  };
  return fingerprintOf(
      text(card.service), text(card.subcommand),
      card.params.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(params));
}

}  // namespace ConfirmActionEvent
