#include "chat/render/MarkdownTableRepair.h"

namespace {

// White space as the platform counts it: spaces (the ideographic one among them) and tabs,
// never line breaks.
bool tableIsWhiteSpace(QChar c) {
  return c == u'\t' || c.category() == QChar::Separator_Space;
}

QStringView tableTrimmed(QStringView s) {
  qsizetype start = 0;
  qsizetype end = s.size();
  while (start < end && tableIsWhiteSpace(s[start])) ++start;
  while (end > start && tableIsWhiteSpace(s[end - 1])) --end;
  return s.sliced(start, end - start);
}

// The pieces of a line split at every "|", the first and the last dropped when blank.
QList<QStringView> tablePieces(QStringView trimmedLine) {
  QList<QStringView> pieces;
  qsizetype start = 0;
  for (qsizetype i = 0; i <= trimmedLine.size(); ++i) {
    if (i < trimmedLine.size() && trimmedLine[i] != u'|') continue;
    pieces.append(trimmedLine.sliced(start, i - start));
    start = i + 1;
  }
  if (!pieces.isEmpty() && tableTrimmed(pieces.first()).isEmpty()) pieces.removeFirst();
  if (!pieces.isEmpty() && tableTrimmed(pieces.last()).isEmpty()) pieces.removeLast();
  return pieces;
}

bool tableIsSeparatorRow(const QStringList& cells) {
  for (const QString& cell : cells)
    if (!MarkdownTableRepair::isSeparatorCell(cell)) return false;
  return !cells.isEmpty();
}

template <typename Visit>
void tableForEachLine(const QString& text, Visit visit) {
  qsizetype start = 0;
  while (true) {
    const qsizetype end = text.indexOf(u'\n', start);
    if (end < 0) {
      visit(QStringView(text).sliced(start));
      return;
    }
    visit(QStringView(text).sliced(start, end - start));
    start = end + 1;
  }
}

}  // namespace

bool MarkdownTableRepair::isSeparatorCell(QStringView cell) {
  QStringView c = tableTrimmed(cell);
  if (c.startsWith(u':')) c = c.sliced(1);
  if (c.endsWith(u':')) c.chop(1);
  if (c.size() < 2) return false;
  for (const QChar ch : c)
    if (ch != u'-') return false;
  return true;
}

QString MarkdownTableRepair::rebuiltRow(const QStringList& cells) {
  QString row = QStringLiteral("| ");
  for (qsizetype i = 0; i < cells.size(); ++i) {
    if (i > 0) row.append(u" | ");
    row.append(tableTrimmed(cells[i]));
  }
  row.append(u" |");
  return row;
}

std::optional<QStringList> MarkdownTableRepair::gluedTableCells(QStringView line) {
  if (line.count(u'|') < 2 || !line.contains(u'-')) return std::nullopt;
  QStringList cells;
  for (const QStringView piece : tablePieces(tableTrimmed(line))) cells.append(piece.toString());
  if (cells.size() < 2) return std::nullopt;
  return cells;
}

std::optional<QStringList> MarkdownTableRepair::tableRowCells(QStringView line) {
  const QStringView trimmed = tableTrimmed(line);
  if (!trimmed.startsWith(u'|') || trimmed.count(u'|') < 2) return std::nullopt;
  QStringList cells;
  for (const QStringView piece : tablePieces(trimmed)) cells.append(tableTrimmed(piece).toString());
  if (cells.isEmpty()) return std::nullopt;
  return cells;
}

QStringList MarkdownTableRepair::fitRowToColumns(QStringList cells, qsizetype columns) {
  for (qsizetype round = 0; cells.size() < columns && round < 2 * columns; ++round) {
    qsizetype found = -1;
    qsizetype at = -1;
    for (qsizetype i = 0; i < cells.size() && found < 0; ++i) {
      const QStringView cell = tableTrimmed(cells[i]);
      for (qsizetype k = 0; k < cell.size(); ++k) {
        if (tableIsWhiteSpace(cell[k])) {
          found = i;
          at = k;
          break;
        }
      }
    }
    if (found < 0) break;
    const QStringView cell = tableTrimmed(cells[found]);
    QStringView after = cell.sliced(at + 1);
    while (!after.isEmpty() && (after.front() == u' ' || after.front() == u'\t'))
      after = after.sliced(1);
    const QString head = cell.first(at).toString();
    const QString tail = after.toString();
    cells[found] = head;
    cells.insert(found + 1, tail);
  }
  while (cells.size() < columns) cells.append(QString());
  if (cells.size() > columns && columns > 0) {
    const QStringList rest = cells.mid(columns - 1);
    cells.resize(columns - 1);
    cells.append(rest.join(u' '));
  }
  return cells;
}

QString MarkdownTableRepair::splitGluedTableSeparator(const QString& text) {
  if (!text.contains(u'|') || !text.contains(u'-')) return text;
  QString out;
  out.reserve(text.size() + 16);
  bool first = true;
  tableForEachLine(text, [&](QStringView line) {
    if (!first) out.append(u'\n');
    first = false;
    const std::optional<QStringList> cells = gluedTableCells(line);
    if (!cells) {
      out.append(line);
      return;
    }
    qsizetype k = 0;
    while (k < cells->size() && isSeparatorCell(cells->at(k))) ++k;
    if (k == 0 || k == cells->size()) {
      out.append(line);
      return;
    }
    out.append(rebuiltRow(cells->first(k)));
    out.append(u'\n');
    out.append(rebuiltRow(cells->sliced(k)));
  });
  return out;
}

QString MarkdownTableRepair::normalizeMarkdownTables(const QString& text) {
  if (!text.contains(u'|')) return text;
  QList<QStringView> lines;
  tableForEachLine(text, [&lines](QStringView line) { lines.append(line); });
  QStringList out;
  out.reserve(lines.size());
  qsizetype i = 0;
  while (i < lines.size()) {
    const std::optional<QStringList> header = tableRowCells(lines[i]);
    const std::optional<QStringList> delimiter =
        header && i + 1 < lines.size() ? tableRowCells(lines[i + 1]) : std::nullopt;
    if (!header || tableIsSeparatorRow(*header) || !delimiter || !tableIsSeparatorRow(*delimiter)) {
      out.append(lines[i].toString());
      ++i;
      continue;
    }
    const qsizetype columns = qMax(header->size(), delimiter->size());
    out.append(rebuiltRow(fitRowToColumns(*header, columns)));
    QStringList separator;
    for (qsizetype c = 0; c < columns; ++c) separator.append(QStringLiteral("---"));
    out.append(rebuiltRow(separator));
    i += 2;
    while (i < lines.size()) {
      const std::optional<QStringList> row = tableRowCells(lines[i]);
      if (!row || tableIsSeparatorRow(*row)) break;
      out.append(rebuiltRow(fitRowToColumns(*row, columns)));
      ++i;
    }
  }
  return out.join(u'\n');
}
