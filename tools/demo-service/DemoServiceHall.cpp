// The scene hall's skill card by id: the scenario's own detail for a skill it spells out, and
// for every other card of its catalogue a detail made from that card, so that each card opens
// as itself.
#include "DemoServiceAreas.h"

#include "support/FakeService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

// The routes of the scenario under `path` (its query left out), by their answers.
QList<QJsonObject> answersUnder(const QJsonObject& scenario, const QString& path) {
  QList<QJsonObject> answers;
  for (const QJsonValue& value : scenario.value(QStringLiteral("routes")).toArray()) {
    const QJsonObject route = value.toObject();
    if (route.value(QStringLiteral("path")).toString().section(QLatin1Char('?'), 0, 0) == path)
      answers << route.value(QStringLiteral("envelope")).toObject();
  }
  return answers;
}

// A card of the catalogue with what a detail adds, taken from the card itself.
QJsonObject detailOf(QJsonObject card) {
  const QString description = card.value(QStringLiteral("description")).toString();
  const QString example = card.value(QStringLiteral("example")).toString();
  card.insert(QStringLiteral("descriptionFull"), description);
  card.insert(QStringLiteral("params"), QJsonArray());
  card.insert(QStringLiteral("inputs"), QJsonArray());
  card.insert(QStringLiteral("examples"), example.isEmpty() ? QJsonArray() : QJsonArray{example});
  return card;
}

}  // namespace

namespace DemoServiceAreas {

void installSceneHall(FakeService& fake, const QJsonObject& scenario) {
  QHash<QString, QJsonObject> details;
  for (const QJsonObject& catalogue :
       answersUnder(scenario, QStringLiteral("/client/scene-hall/catalog"))) {
    for (const QJsonValue& item : catalogue.value(QStringLiteral("items")).toArray()) {
      const QJsonObject card = item.toObject();
      const QString id = card.value(QStringLiteral("id")).toString();
      if (!id.isEmpty() && !details.contains(id)) details.insert(id, detailOf(card));
    }
  }
  for (const QJsonObject& detail :
       answersUnder(scenario, QStringLiteral("/client/scene-hall/skill"))) {
    const QString id = detail.value(QStringLiteral("id")).toString();
    if (!id.isEmpty()) details.insert(id, detail);
  }
  fake.on(
      "GET", QStringLiteral("/client/scene-hall/skill"), [details](const RecordedRequest& request) {
        const QString id = request.query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
        const auto found = details.constFind(id);
        if (found == details.cend()) return FakeReply::failure(404, QStringLiteral("没有这个技能"));
        return FakeReply::envelope(*found);
      });
}

}  // namespace DemoServiceAreas
