#include "chat/ui/ChatTableImages.h"
#include "core/TrimSpacesAndTabs.h"

#include <QHash>

#include <algorithm>

namespace ChatTableImages {

namespace {

bool isSeparatorCell(const QString& cell) {
  QString body = cell.trimmed();
  if (body.startsWith(u':')) body.remove(0, 1);
  if (body.endsWith(u':')) body.chop(1);
  if (body.size() < 2) return false;
  for (const QChar c : body)
    if (c != u'-') return false;
  return true;
}

bool isRowLine(const QString& line) {
  const QString trimmed = trimmedSpacesAndTabs(line);
  return trimmed.startsWith(u'|') && trimmed.count(u'|') >= 2;
}

bool allSeparators(const QString& line) {
  const QStringList cells = rowCells(line);
  if (cells.isEmpty()) return false;
  for (const QString& cell : cells)
    if (!isSeparatorCell(cell)) return false;
  return true;
}

}  // namespace

QStringList rowCells(const QString& line) {
  QStringList pieces = trimmedSpacesAndTabs(line).split(u'|');
  if (!pieces.isEmpty() && trimmedSpacesAndTabs(pieces.constFirst()).isEmpty())
    pieces.removeFirst();
  if (!pieces.isEmpty() && trimmedSpacesAndTabs(pieces.constLast()).isEmpty()) pieces.removeLast();
  for (QString& cell : pieces) cell = trimmedSpacesAndTabs(cell);
  return pieces;
}

QList<Block> findTables(const QStringList& lines) {
  QList<Block> blocks;
  qsizetype i = 0;
  while (i + 1 < lines.size()) {
    if (isRowLine(lines[i]) && !allSeparators(lines[i]) && isRowLine(lines[i + 1]) &&
        allSeparators(lines[i + 1])) {
      Block block{i, i + 1, {}};
      qsizetype row = i + 2;
      while (row < lines.size() && isRowLine(lines[row]) && !allSeparators(lines[row]))
        block.rows << row++;
      blocks << block;
      i = block.rows.isEmpty() ? i + 2 : block.rows.constLast() + 1;
      continue;
    }
    ++i;
  }
  return blocks;
}

bool rowMatchesAnchor(const QString& line, const QStringList& anchor) {
  if (anchor.isEmpty()) return false;
  QSet<QString> tokens;
  static const QString splitters = QStringLiteral(" \t/|、,，");
  for (const QString& cell : rowCells(line)) {
    tokens.insert(cell);
    QString piece;
    const auto flush = [&] {
      const QString token = trimmedSpacesAndTabs(piece);
      if (!token.isEmpty()) tokens.insert(token);
      piece.clear();
    };
    for (const QChar c : cell) {
      if (splitters.contains(c))
        flush();
      else
        piece += c;
    }
    flush();
  }
  for (const QString& entry : anchor)
    if (!tokens.contains(trimmedSpacesAndTabs(entry))) return false;
  return true;
}

QString prependCell(const QString& cell, const QString& line) {
  qsizetype lead = 0;
  while (lead < line.size() && (line[lead] == u' ' || line[lead] == u'\t')) ++lead;
  return line.left(lead) + QStringLiteral("| ") + cell + u' ' + trimmedSpacesAndTabs(line);
}

Embedded embedImages(const QStringList& texts, const QList<MessageAttachment>& images) {
  QList<const MessageAttachment*> candidates;
  for (const MessageAttachment& image : images)
    if (image.rowAnchor && image.image.ossUrl && !image.image.ossUrl->isEmpty())
      candidates << &image;
  const bool anyPipe =
      std::any_of(texts.cbegin(), texts.cend(), [](const QString& t) { return t.contains(u'|'); });
  if (candidates.isEmpty() || !anyPipe) return {texts, {}};

  QList<QStringList> lines;
  QList<QList<Block>> tables;
  bool anyTable = false;
  for (const QString& text : texts) {
    lines << text.split(u'\n');
    tables << findTables(lines.constLast());
    anyTable = anyTable || !tables.constLast().isEmpty();
  }
  if (!anyTable) return {texts, {}};

  const auto key = [](qsizetype text, qsizetype line) {
    return QStringLiteral("%1#%2").arg(text).arg(line);
  };
  QHash<QString, QString> recorded;
  QSet<QString> placed;
  for (const MessageAttachment* candidate : std::as_const(candidates)) {
    QStringList matches;
    for (qsizetype t = 0; t < tables.size(); ++t)
      for (const Block& block : tables[t])
        for (const qsizetype row : block.rows)
          if (rowMatchesAnchor(lines[t][row], *candidate->rowAnchor)) matches << key(t, row);
    if (matches.size() != 1 || recorded.contains(matches.constFirst())) continue;
    recorded.insert(matches.constFirst(), *candidate->image.ossUrl);
    placed.insert(candidate->image.id);
  }
  if (recorded.isEmpty()) return {texts, {}};

  Embedded result;
  for (qsizetype t = 0; t < texts.size(); ++t) {
    QStringList& text = lines[t];
    for (const Block& block : tables[t]) {
      const bool hasRecorded =
          std::any_of(block.rows.cbegin(), block.rows.cend(),
                      [&](qsizetype row) { return recorded.contains(key(t, row)); });
      if (!hasRecorded) continue;
      text[block.header] = prependCell(QStringLiteral("图"), text[block.header]);
      text[block.separator] = prependCell(QStringLiteral(":---:"), text[block.separator]);
      for (const qsizetype row : block.rows) {
        const auto url = recorded.constFind(key(t, row));
        text[row] = prependCell(
            url == recorded.constEnd() ? QString() : QStringLiteral("![](") + *url + u')',
            text[row]);
      }
    }
    result.texts << text.join(u'\n');
  }
  result.placed = placed;
  return result;
}

}  // namespace ChatTableImages
