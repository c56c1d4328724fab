#pragma once

#include "api/SceneHallCategory.h"
#include "api/SceneHallItem.h"

#include <QList>

#include <optional>

class QJsonObject;

// One page of the scene-hall catalogue.
struct SceneHallCatalog {
  using Category = SceneHallCategory;
  using Item = SceneHallItem;
  using SceneParam = ::SceneParam;
  using SceneSlot = ::SceneSlot;
  using SceneInput = ::SceneInput;

  QList<Category> categories;
  QList<Item> items;
  std::optional<qint64> nextCursor;  // none: no further page
  qint64 total = 0;

  // Reads the reply's "data" object; "total" defaults to the number of cards that were read.
  static SceneHallCatalog fromJson(const QJsonObject& data);
};
