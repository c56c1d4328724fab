#include "DemoServiceSceneHall.h"

#include "support/FakeService.h"

#include <QJsonArray>

namespace {

QJsonObject routeEnvelope(const QJsonObject& scenario, const QString& path) {
  for (const QJsonValue& value : scenario.value(QStringLiteral("routes")).toArray()) {
    const QJsonObject route = value.toObject();
    if (route.value(QStringLiteral("path")).toString() == path)
      return route.value(QStringLiteral("envelope")).toObject();
  }
  return {};
}

}  // namespace

void installSceneHallSkills(FakeService& fake, const QJsonObject& scenario) {
  const QJsonArray items = routeEnvelope(scenario, QStringLiteral("/client/scene-hall/catalog"))
                               .value(QStringLiteral("items"))
                               .toArray();
  const QJsonObject full = routeEnvelope(scenario, QStringLiteral("/client/scene-hall/skill"));
  fake.on("GET", QStringLiteral("/client/scene-hall/skill"),
          [items, full](const RecordedRequest& request) {
            const QString id = request.query.queryItemValue(QStringLiteral("id"));
            if (full.value(QStringLiteral("id")).toString() == id) return FakeReply::envelope(full);
            for (const QJsonValue& value : items) {
              QJsonObject card = value.toObject();
              if (card.value(QStringLiteral("id")).toString() != id) continue;
              // A catalogue item is the card without its full text and parameters.
              if (!card.contains(QStringLiteral("descriptionFull")))
                card.insert(QStringLiteral("descriptionFull"),
                            card.value(QStringLiteral("description")));
              if (!card.contains(QStringLiteral("params")))
                card.insert(QStringLiteral("params"), QJsonArray());
              return FakeReply::envelope(card);
            }
            return FakeReply::failure(404, QStringLiteral("技能不存在"));
          });
}
