#include "web/PersonaRoute.h"

#include <QList>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

using QueryItem = std::pair<QString, std::optional<QString>>;

struct Route {
  QString path;
  bool hasQuery = false;  // a "?", even with nothing after it
  QList<QueryItem> items;
};

std::optional<Route> parseRoute(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  Route route{url.path(), url.hasQuery(), {}};
  if (!route.hasQuery) return route;
  for (const QString& item : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'))) {
    if (item.isEmpty()) continue;
    const qsizetype equals = item.indexOf(QLatin1Char('='));
    const auto decoded = [](const QString& part) {
      return QUrl::fromPercentEncoding(part.toUtf8());
    };
    if (equals < 0)
      route.items.append({decoded(item), std::nullopt});
    else
      route.items.append({decoded(item.left(equals)), decoded(item.mid(equals + 1))});
  }
  return route;
}

}  // namespace

bool personaRouteMatches(const QString& location, const QString& route) {
  const std::optional<Route> current = parseRoute(location);
  const std::optional<Route> wanted = parseRoute(route);
  if (!current || !wanted || current->path != wanted->path) return false;
  // A target with a query, even an empty one, asks only for its items.
  if (wanted->hasQuery) {
    return std::all_of(wanted->items.cbegin(), wanted->items.cend(),
                       [&](const QueryItem& item) { return current->items.contains(item); });
  }
  if (wanted->path != QLatin1String("/persona")) return true;
  // The bare persona page is its tasks tab: a first "tab" without a value is that tab too.
  const auto tab = std::find_if(current->items.cbegin(), current->items.cend(),
                                [](const QueryItem& i) { return i.first == QLatin1String("tab"); });
  return tab == current->items.cend() || !tab->second || *tab->second == QLatin1String("tasks");
}
