#include "api/PanelVisibility.h"

QStringList PanelVisibility::visibleKeys(const QList<Cell>& cells,
                                         const QHash<QString, QStringList>& currentValues) {
  QHash<QString, QString> firstDefaultByKey;
  for (const Cell& cell : cells) {
    if (!firstDefaultByKey.contains(cell.key))
      firstDefaultByKey.insert(cell.key, cell.defaultValue);
  }

  const auto controllingValue = [&](const QString& key) {
    for (const QString& value : currentValues.value(key)) {
      if (!value.isEmpty()) return value;
    }
    return firstDefaultByKey.value(key);
  };

  QStringList visible;
  for (const Cell& cell : cells) {
    const bool shows = !cell.condition || !firstDefaultByKey.contains(cell.condition->key) ||
                       cell.condition->values.contains(controllingValue(cell.condition->key));
    if (shows) visible.append(cell.key);
  }
  return visible;
}
