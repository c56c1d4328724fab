#include "api/SceneHallCatalog.h"

#include "core/JsonRead.h"

SceneHallCatalog SceneHallCatalog::fromJson(const QJsonObject& data) {
  SceneHallCatalog catalog;
  catalog.categories = Category::listFromJson(data.value(QStringLiteral("categories")));
  catalog.items = Item::listFromJson(data.value(QStringLiteral("items")));
  catalog.nextCursor = JsonRead::integer(data, QStringLiteral("nextCursor"));
  catalog.total = JsonRead::integer(data, QStringLiteral("total")).value_or(catalog.items.size());
  return catalog;
}
