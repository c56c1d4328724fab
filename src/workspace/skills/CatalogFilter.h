#pragma once

#include "workspace/skills/SkillCatalog.h"

#include <QString>
#include <QStringList>

// What the catalogue tab lists for a category chip and a search text.
namespace CatalogFilter {

// The chip that lists every item.
inline const QString allCategory = QStringLiteral("全部");

// "全部", then every category of the catalogue once, in code-point order (an empty one first).
QStringList categories(const SkillCatalogItems& catalog);
// In the category (any for "全部"), and the search text, as typed, found without regard to case
// in the name, the description or one of the tags. The id and the author are not searched.
bool matches(const SkillCatalogItem& item, const QString& category, const QString& searchText);
// The items that match, in catalogue order.
SkillCatalogItems filtered(const SkillCatalogItems& catalog, const QString& category,
                           const QString& searchText);

}  // namespace CatalogFilter
