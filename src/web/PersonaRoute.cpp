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
  QList<QueryItem> items;
};

std::optional<Route> parseRoute(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  Route route{url.path(), {}};
  if (!url.hasQuery()) return route;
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
  for (const QueryItem& item : wanted->items) {
    if (!current->items.contains(item)) return false;
  }
  if (wanted->path == QLatin1String("/persona") && wanted->items.isEmpty()) {
    const auto tab =
        std::find_if(current->items.cbegin(), current->items.cend(),
                     [](const QueryItem& i) { return i.first == QLatin1String("tab"); });
    return tab == current->items.cend() || tab->second == QStringLiteral("tasks");
  }
  return true;
}
