#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Repairs the Markdown tables that the agent writes and a strict renderer would not draw: a
// delimiter row with the first body row glued behind it, a header with fewer cells than the
// delimiter row, body rows with missing or surplus cells. Apply `splitGluedTableSeparator`
// first, then `normalizeMarkdownTables`. Pure text passes, safe on any thread.
namespace MarkdownTableRepair {

QString splitGluedTableSeparator(const QString& text);
QString normalizeMarkdownTables(const QString& text);

// The cells of a line that may be a glued delimiter row (untrimmed), or nothing.
std::optional<QStringList> gluedTableCells(QStringView line);
// The trimmed cells of a table row (a leading "|" is required), or nothing.
std::optional<QStringList> tableRowCells(QStringView line);
// `cells` fitted to exactly `columns` cells: cells split at white space while too few, padded
// with empty cells, surplus cells joined into the last.
QStringList fitRowToColumns(QStringList cells, qsizetype columns);
// "---", ":--", "--:" and ":---:" are separator cells; "-", ":-:" and "" are not.
bool isSeparatorCell(QStringView cell);
// "| a | b |": the cells trimmed and joined.
QString rebuiltRow(const QStringList& cells);

}  // namespace MarkdownTableRepair
