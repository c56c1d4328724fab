#include "features/preview/CSVGrid.h"

namespace CSVGrid {

namespace {

bool isLineBreak(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 ||
         u == 0x2029;
}

bool isBlank(QStringView line) {
  for (QChar c : line)
    if (c != u' ' && c != u'\t') return false;
  return true;
}

// Calls `each` with every non-blank line until it returns false.
template <typename Each>
void forEachLine(const QString& text, Each each) {
  qsizetype start = 0;
  const qsizetype size = text.size();
  for (qsizetype at = 0; at <= size; ++at) {
    if (at < size && !isLineBreak(text.at(at))) continue;
    const QStringView line = QStringView(text).mid(start, at - start);
    start = at + 1;
    if (!line.isEmpty() && !isBlank(line) && !each(line)) return;
  }
}

}  // namespace

QStringList splitFields(QStringView line) {
  const QChar separator = line.contains(u'\t') && !line.contains(u',') ? u'\t' : u',';
  QStringList fields;
  QString field;
  bool quoted = false;
  for (qsizetype at = 0; at < line.size(); ++at) {
    const QChar c = line.at(at);
    if (c == u'"') {
      if (quoted && at + 1 < line.size() && line.at(at + 1) == u'"') {
        field += u'"';
        ++at;
      } else {
        quoted = !quoted;
      }
    } else if (c == separator && !quoted) {
      fields << field;
      field.clear();
    } else {
      field += c;
    }
  }
  fields << field;
  return fields;
}

QList<QStringList> parseRows(const QString& text) {
  QList<QStringList> rows;
  forEachLine(text, [&rows](QStringView line) {
    rows << splitFields(line);
    return rows.size() < renderedLineLimit;
  });
  return rows;
}

int countRows(const QString& text) {
  int count = 0;
  forEachLine(text, [&count](QStringView) {
    ++count;
    return true;
  });
  return count;
}

}  // namespace CSVGrid
