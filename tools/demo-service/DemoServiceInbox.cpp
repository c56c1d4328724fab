// The document inbox's two lists (mentions and shared documents), which the sidebar's badge
// counts: the scenario's, until the library page marks them read. The real page marks them on
// the service and then tells the app, which reads the lists again; the stand-in's "收件箱已读"
// posts to "/client/docs/read_all" first, as that mark.
#include "DemoServiceAreas.h"
#include "DemoServiceRoutes.h"

#include "support/FakeService.h"

#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <memory>

namespace {

// `body` ({"code", "data": {"list", "unread", ...}}) with every item read and nothing unread.
QJsonObject allRead(QJsonObject body) {
  QJsonObject data = body.value(QStringLiteral("data")).toObject();
  QJsonArray list;
  for (const QJsonValue& value : data.value(QStringLiteral("list")).toArray()) {
    QJsonObject item = value.toObject();
    item.insert(QStringLiteral("read"), true);
    list.append(item);
  }
  data.insert(QStringLiteral("list"), list);
  data.insert(QStringLiteral("unread"), 0);
  body.insert(QStringLiteral("data"), data);
  return body;
}

}  // namespace

namespace DemoServiceAreas {

void installInbox(FakeService& fake, const QJsonObject& scenario) {
  auto read = std::make_shared<std::atomic<bool>>(false);
  for (const QString& path :
       {QStringLiteral("/client/docs/mentions"), QStringLiteral("/client/docs/shared")}) {
    const QJsonObject route =
        DemoServiceRoutes::scenarioRoute(scenario, QStringLiteral("GET"), path);
    // A scenario that makes a list fail, or gives none, keeps its own answer.
    if (!route.contains(QStringLiteral("json")) ||
        route.value(QStringLiteral("status")).toInt(200) >= 400)
      continue;
    const QJsonObject unread = route.value(QStringLiteral("json")).toObject();
    const QJsonObject seen = allRead(unread);
    fake.on("GET", path, [read, unread, seen](const RecordedRequest&) {
      return FakeReply::json(read->load() ? seen : unread);
    });
  }
  fake.on("POST", QStringLiteral("/client/docs/read_all"), [read](const RecordedRequest&) {
    read->store(true);
    return FakeReply::envelope();
  });
}

}  // namespace DemoServiceAreas
