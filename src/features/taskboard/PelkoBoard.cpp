#include "features/taskboard/PelkoBoard.h"

#include <QJsonDocument>
#include <QJsonParseError>

std::variant<PelkoEnvelope, PelkoJson::Failure> PelkoEnvelope::decode(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError)
    return PelkoJson::Failure{QStringLiteral("$"), error.errorString()};
  if (!document.isObject())
    return PelkoJson::Failure{QStringLiteral("$"), QStringLiteral("应为对象")};
  PelkoEnvelope envelope;
  std::optional<PelkoJson::Failure> failure;
  if (!PelkoJson::readRecord(QJsonValue(document.object()), QString(), envelope, failure))
    return failure.value_or(PelkoJson::Failure{QStringLiteral("$"), QStringLiteral("读不懂")});
  return envelope;
}
