#include "workspace/skills/CatalogFilter.h"

#include <QSet>

#include <algorithm>

namespace CatalogFilter {

QStringList categories(const SkillCatalogItems& catalog) {
  QSet<QString> seen;
  QStringList found;
  for (const SkillCatalogItem& item : catalog)
    if (!seen.contains(item.category)) {
      seen.insert(item.category);
      found.append(item.category);
    }
  // Plain comparison of UTF-16 code units, not a locale's collation.
  std::sort(found.begin(), found.end());
  found.prepend(allCategory);
  return found;
}

bool matches(const SkillCatalogItem& item, const QString& category, const QString& searchText) {
  if (category != allCategory && item.category != category) return false;
  if (searchText.isEmpty()) return true;
  const auto holds = [&](const QString& text) {
    return text.contains(searchText, Qt::CaseInsensitive);
  };
  return holds(item.name) || holds(item.description) ||
         std::any_of(item.tags.begin(), item.tags.end(), holds);
}

SkillCatalogItems filtered(const SkillCatalogItems& catalog, const QString& category,
                           const QString& searchText) {
  SkillCatalogItems result;
  for (const SkillCatalogItem& item : catalog)
    if (matches(item, category, searchText)) result.append(item);
  return result;
}

}  // namespace CatalogFilter
