#pragma once

#include "api/DomainError.h"
#include "api/Outcome.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

struct ServiceResponse;

// How the expense endpoints' replies read, and the errors the expense assistant makes itself.
namespace ExpenseReplies {

inline const QString errorDomain = QStringLiteral("AutoExpense");
DomainError error(const QString& description);
// A request that got no answer of the service's: its transfer failed or timed out, or what came
// back was no reply envelope (a proxy's error page). Sent again it may well pass, unlike a
// refusal the service answered with.
bool failedOnItsWay(const DomainError& failure);

// The expense envelope: `data` (an empty object when absent) of {"code": 0}; else the reply's
// "msg", "detail" or "操作失败"; a reply that is no JSON object names its HTTP status.
Outcome<QJsonValue> envelope(const ServiceResponse& response);
// The options envelope: `data` when it is an object (else an empty object); else "msg" or
// "数据源加载失败"; a reply that is no JSON object names its HTTP status.
Outcome<QJsonObject> optionsEnvelope(const ServiceResponse& response);

// A string-to-string map as the query items of a request.
QList<std::pair<QString, QString>> queryItems(const QMap<QString, QString>& params);
// The map as "key=value" texts, unescaped.
QStringList queryStrings(const QMap<QString, QString>& params);

}  // namespace ExpenseReplies
