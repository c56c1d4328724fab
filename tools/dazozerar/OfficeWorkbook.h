#pragma once

#include <QList>
#include <QString>

#include <optional>

class OfficePackage;

// One cell that holds something: its place, the text it shows (the value the workbook stored
// for it, the cached result of a formula) and its formula.
struct OfficeCell {
  int row = 0;     // 1-based
  int column = 0;  // 1-based
  QString text;
  std::optional<QString> formula;  // with its leading "="
  QString type;                    // "string", "number", "boolean", "error" or "empty"
};

// One worksheet: its name, its used size (the last row and column that hold something), how
// many formulas it has and its cells in document order.
struct OfficeSheet {
  QString name;
  int rows = 0;
  int cols = 0;
  int formulas = 0;
  QList<OfficeCell> cells;
};

// The worksheets of an xlsx or xlsm package, in the workbook's order.
namespace OfficeWorkbook {

std::optional<QList<OfficeSheet>> read(const OfficePackage& package, QString& error);

// "A" for 1, "AA" for 27; and back (0 when `letters` is no column).
QString columnName(int column);
int columnNumber(QStringView letters);
// "B12" as (12, 2); none when it is no cell reference.
std::optional<std::pair<int, int>> parseReference(QStringView reference);

}  // namespace OfficeWorkbook
