#include "web/panels/MenuTree.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

namespace {

std::optional<QString> menuText(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// An array counts only when every entry is an object.
std::optional<QList<QJsonObject>> menuObjects(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isArray()) return std::nullopt;
  QList<QJsonObject> objects;
  for (const QJsonValue& entry : value.toArray()) {
    if (!entry.isObject()) return std::nullopt;
    objects.append(entry.toObject());
  }
  return objects;
}

template <typename T>
QList<T> menuParsed(const QList<QJsonObject>& objects) {
  QList<T> parsed;
  for (const QJsonObject& object : objects)
    if (std::optional<T> value = T::parse(object)) parsed.append(std::move(*value));
  return parsed;
}

QString menuIdFor(const QString& name) {
  return name.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : name;
}

}  // namespace

std::optional<MenuItem> MenuItem::parse(const QJsonObject& object) {
  const auto id = menuText(object, "id");
  const auto name = menuText(object, "name");
  const auto url = menuText(object, "url");
  if (!id || !name || !url) return std::nullopt;
  return MenuItem{*id, *name, menuText(object, "icon").value_or(QStringLiteral("link")), *url};
}

std::optional<MenuSubSubGroup> MenuSubSubGroup::parse(const QJsonObject& object) {
  const QString name = menuText(object, "name").value_or(QString());
  const auto items = menuObjects(object, "items");
  if (!items) return std::nullopt;
  QList<MenuItem> parsed = menuParsed<MenuItem>(*items);
  if (parsed.isEmpty()) return std::nullopt;
  return MenuSubSubGroup{menuIdFor(name), name, std::move(parsed)};
}

std::optional<MenuSubGroup> MenuSubGroup::parse(const QJsonObject& object) {
  const QString name = menuText(object, "name").value_or(QString());
  if (const auto nested = menuObjects(object, "subsubgroups")) {
    QList<MenuSubSubGroup> parsed = menuParsed<MenuSubSubGroup>(*nested);
    if (parsed.isEmpty()) return std::nullopt;
    return MenuSubGroup{menuIdFor(name), name, {}, std::move(parsed)};
  }
  if (const auto items = menuObjects(object, "items")) {
    QList<MenuItem> parsed = menuParsed<MenuItem>(*items);
    if (parsed.isEmpty()) return std::nullopt;
    return MenuSubGroup{menuIdFor(name), name, std::move(parsed), {}};
  }
  return std::nullopt;
}

std::optional<MenuGroup> MenuGroup::parse(const QJsonObject& object) {
  const auto name = menuText(object, "name");
  if (!name) return std::nullopt;
  if (const auto subgroups = menuObjects(object, "subgroups")) {
    QList<MenuSubGroup> parsed = menuParsed<MenuSubGroup>(*subgroups);
    if (parsed.isEmpty()) return std::nullopt;
    return MenuGroup{*name, *name, std::move(parsed)};
  }
  if (const auto items = menuObjects(object, "items")) {
    QList<MenuItem> parsed = menuParsed<MenuItem>(*items);
    if (parsed.isEmpty()) return std::nullopt;
    return MenuGroup{*name,
                     *name,
                     {MenuSubGroup{*name + QStringLiteral("_default"), {}, std::move(parsed), {}}}};
  }
  return std::nullopt;
}
