#pragma once

#include "support/FakeService.h"

#include <QJsonObject>

#include <functional>

// Scenario routes whose answer changes from one request to the next.
namespace DemoServiceRoutes {

// The scenario's route of that method (a route without one is a GET) and path; empty when
// there is none.
QJsonObject scenarioRoute(const QJsonObject& scenario, const QString& method, const QString& path);

// The route's answer, or with "cycle" (a list of answers in the route's own form) those answers
// first and then the route's own, round and round: a poll that runs a few times before it is
// done, for every question anew. `replyOf` makes one answer.
FakeService::Responder cycling(const QJsonObject& route,
                               const std::function<FakeReply(const QJsonObject&)>& replyOf);

}  // namespace DemoServiceRoutes
