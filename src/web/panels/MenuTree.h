#pragma once

#include <QList>
#include <QString>

#include <optional>

class QJsonObject;

// The business platform's menu as the service hands it out: groups, subgroups, sub-subgroups
// and items, each parsed leniently (a wrong type counts as missing) and dropped when empty.
struct MenuItem {
  QString id;
  QString name;
  QString icon;  // "link" when the reply gives none
  QString url;

  friend bool operator==(const MenuItem&, const MenuItem&) = default;
  static std::optional<MenuItem> parse(const QJsonObject& object);
};

struct MenuSubSubGroup {
  QString id;  // the name, or a new UUID for an unnamed one
  QString name;
  QList<MenuItem> items;

  static std::optional<MenuSubSubGroup> parse(const QJsonObject& object);
};

// Holds either items or sub-subgroups; the other list is empty.
struct MenuSubGroup {
  QString id;
  QString name;
  QList<MenuItem> items;
  QList<MenuSubSubGroup> subsubgroups;

  static std::optional<MenuSubGroup> parse(const QJsonObject& object);
};

struct MenuGroup {
  QString id;  // the name
  QString name;
  QList<MenuSubGroup> subgroups;

  static std::optional<MenuGroup> parse(const QJsonObject& object);
};

inline size_t qHash(const MenuItem& item, size_t seed = 0) {
  return qHashMulti(seed, item.id, item.name, item.icon, item.url);
}
