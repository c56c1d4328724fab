// The scene hall's skill card by id: the scenario's own detail for a skill it spells out, and
// for every other card of its catalogue a detail made from that card, so that each card opens
// as itself. A search ("q") lists the cards of the listing it narrows whose name, description
// or example holds the words.
#include "DemoServiceAreas.h"

#include "support/FakeService.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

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

// The scenario's catalogue routes with the query items each asks for.
struct CatalogueRoute {
  QList<std::pair<QString, QString>> queryItems;
  QJsonObject answer;
};

QList<CatalogueRoute> catalogueRoutes(const QJsonObject& scenario) {
  QList<CatalogueRoute> routes;
  for (const QJsonValue& value : scenario.value(QStringLiteral("routes")).toArray()) {
    const QJsonObject route = value.toObject();
    const QString target = route.value(QStringLiteral("path")).toString();
    if (target.section(QLatin1Char('?'), 0, 0) != QLatin1String("/client/scene-hall/catalog"))
      continue;
    routes << CatalogueRoute{
        QUrlQuery(target.section(QLatin1Char('?'), 1)).queryItems(QUrl::FullyDecoded),
        route.value(QStringLiteral("envelope")).toObject()};
  }
  return routes;
}

// The listing a request narrows: the newest route whose query items the request carries.
std::optional<QJsonObject> listingFor(const QList<CatalogueRoute>& routes, const QUrlQuery& query) {
  for (auto route = routes.crbegin(); route != routes.crend(); ++route) {
    const bool carried =
        std::all_of(route->queryItems.cbegin(), route->queryItems.cend(), [&](const auto& item) {
          return query.queryItemValue(item.first, QUrl::FullyDecoded) == item.second;
        });
    if (carried) return route->answer;
  }
  return std::nullopt;
}

QJsonObject searched(QJsonObject listing, const QString& words) {
  QJsonArray found;
  for (const QJsonValue& item : listing.value(QStringLiteral("items")).toArray()) {
    const QJsonObject card = item.toObject();
    for (const char* key : {"name", "description", "example"})
      if (card.value(QLatin1String(key)).toString().contains(words, Qt::CaseInsensitive)) {
        found.append(card);
        break;
      }
  }
  listing.insert(QStringLiteral("items"), found);
  listing.insert(QStringLiteral("total"), found.size());
  listing.remove(QStringLiteral("nextCursor"));
  return listing;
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

void installSceneHallSearch(FakeService& fake, const QJsonObject& scenario) {
  const QList<CatalogueRoute> listings = catalogueRoutes(scenario);
  fake.on("GET", QStringLiteral("/client/scene-hall/catalog?q=*"),
          [listings](const RecordedRequest& request) {
            const std::optional<QJsonObject> listing = listingFor(listings, request.query);
            if (!listing) return FakeReply::failure(404, QStringLiteral("没有这个分类"));
            return FakeReply::envelope(searched(
                *listing, request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded)));
          });
}

}  // namespace DemoServiceAreas
