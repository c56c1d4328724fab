#include "DemoServiceRoutes.h"

#include <QJsonArray>

#include <atomic>
#include <memory>

namespace DemoServiceRoutes {

QJsonObject scenarioRoute(const QJsonObject& scenario, const QString& method, const QString& path) {
  // The newest route answers, as among the scenario's plain routes: one that extends another
  // scenario overrides its routes.
  QJsonObject found;
  for (const QJsonValue& value : scenario.value(QStringLiteral("routes")).toArray()) {
    const QJsonObject route = value.toObject();
    if (route.value(QStringLiteral("path")).toString() == path &&
        route.value(QStringLiteral("method")).toString(QStringLiteral("GET")) == method)
      found = route;
  }
  return found;
}

FakeService::Responder cycling(const QJsonObject& route,
                               const std::function<FakeReply(const QJsonObject&)>& replyOf) {
  QList<FakeReply> replies;
  for (const QJsonValue& step : route.value(QStringLiteral("cycle")).toArray())
    replies.append(replyOf(step.toObject()));
  replies.append(replyOf(route));
  return [replies, next = std::make_shared<std::atomic<qsizetype>>(0)](const RecordedRequest&) {
    return replies.at(next->fetch_add(1) % replies.size());
  };
}

}  // namespace DemoServiceRoutes
