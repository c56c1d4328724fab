#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Which cells of a form show, given the values of the cells that control them. Shared by the
// skill parameter form and the web panels' forms.
struct PanelVisibility {
  // The controlling cell's key and the values of it under which a cell shows.
  struct Condition {
    QString key;
    QStringList values;

    bool operator==(const Condition&) const = default;
  };

  struct Cell {
    QString key;
    QString defaultValue;
    std::optional<Condition> condition;
  };

  // The keys of the visible cells, in the order of `cells`. A cell shows when it has no
  // condition, when its condition names a key no cell has, or when the controlling value (the
  // first non-empty current value of the condition's key, else the default of the first cell
  // with that key) is among the condition's values. The controlling cell's own visibility does
  // not count.
  static QStringList visibleKeys(const QList<Cell>& cells,
                                 const QHash<QString, QStringList>& currentValues);
};
