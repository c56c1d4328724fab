#pragma once

// Catalogue pages as the service sends them, for the scene hall's tests.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

inline QJsonObject sceneJson(const QString& id, const QString& name,
                             const QString& category = QStringLiteral("report"),
                             const QJsonObject& extra = {}) {
  QJsonObject item{{"id", id},
                   {"name", name},
                   {"skill", id + QStringLiteral("-skill")},
                   {"category", category},
                   {"description", name + QStringLiteral("：把零散信息整理成结构清楚的成稿")},
                   {"example", QStringLiteral("帮我写本周周报")},
                   {"output", QStringLiteral("Word 文档")},
                   {"icon", "doc.text"},
                   {"heat", 1280},
                   {"usageDays", 30}};
  for (auto it = extra.begin(); it != extra.end(); ++it) item.insert(it.key(), it.value());
  return item;
}

inline QJsonObject categoryJson(const QString& key, const QString& label, int count,
                                const std::optional<QString>& color = std::nullopt) {
  QJsonObject category{{"key", key}, {"label", label}, {"count", count}};
  if (color) category.insert("color", *color);
  return category;
}

inline QJsonObject pageJson(const QJsonArray& items, const QJsonArray& categories = {},
                            std::optional<int> nextCursor = std::nullopt,
                            std::optional<int> total = std::nullopt) {
  QJsonObject data{{"items", items}, {"categories", categories}};
  if (nextCursor) data.insert("nextCursor", *nextCursor);
  if (total) data.insert("total", *total);
  return data;
}
