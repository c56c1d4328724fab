#include "features/expense/ExpenseReplies.h"

#include "api/ServiceResponse.h"
#include "core/JsonRead.h"

namespace ExpenseReplies {

DomainError error(const QString& description) {
  return DomainError{errorDomain, -1, description};
}

namespace {

// The code of an error for a reply that was no envelope.
constexpr qint64 kUnreadableReply = -2;

QString statusText(const QString& prefix, int status) {
  return prefix + QString::number(status) + QStringLiteral("）");
}

}  // namespace

Outcome<QJsonValue> envelope(const ServiceResponse& response) {
  if (response.transportError) return DomainError::transport(*response.transportError);
  const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
  if (!reply)
    return DomainError{errorDomain, kUnreadableReply,
                       statusText(QStringLiteral("服务返回异常（HTTP "), response.status)};
  if (JsonRead::integer(*reply, QStringLiteral("code")) == 0) {
    const QJsonValue data = reply->value(QStringLiteral("data"));
    return data.isUndefined() ? QJsonValue(QJsonObject()) : data;
  }
  if (const auto msg = JsonRead::string(*reply, QStringLiteral("msg"))) return error(*msg);
  if (const auto detail = JsonRead::string(*reply, QStringLiteral("detail"))) return error(*detail);
  return error(QStringLiteral("操作失败"));
}

bool failedOnItsWay(const DomainError& failure) {
  return failure.isTransport() ||
         (failure.domain == errorDomain && failure.code == kUnreadableReply);
}

Outcome<QJsonObject> optionsEnvelope(const ServiceResponse& response) {
  if (response.transportError) return DomainError::transport(*response.transportError);
  const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
  if (!reply) return error(statusText(QStringLiteral("数据源返回异常（HTTP "), response.status));
  if (JsonRead::integer(*reply, QStringLiteral("code")) == 0)
    return JsonRead::object(*reply, QStringLiteral("data")).value_or(QJsonObject());
  return error(JsonRead::stringOr(*reply, QStringLiteral("msg"), QStringLiteral("数据源加载失败")));
}

QList<std::pair<QString, QString>> queryItems(const QMap<QString, QString>& params) {
  QList<std::pair<QString, QString>> items;
  for (auto entry = params.begin(); entry != params.end(); ++entry)
    items.append({entry.key(), entry.value()});
  return items;
}

QStringList queryStrings(const QMap<QString, QString>& params) {
  QStringList strings;
  for (auto entry = params.begin(); entry != params.end(); ++entry)
    strings.append(entry.key() + u'=' + entry.value());
  return strings;
}

}  // namespace ExpenseReplies
