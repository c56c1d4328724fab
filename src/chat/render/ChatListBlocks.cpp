#include "chat/render/ChatListBlocks.h"

#include "chat/render/MarkdownBlockLines.h"
#include "ui/AppFont.h"

#include <QFontMetricsF>

#include <cmath>

namespace {

constexpr int kMarkdownListMaxDepth = 5;
constexpr qsizetype kMarkdownListMaxNumberLength = 3;
constexpr qsizetype kMarkdownListMaxPhraseLength = 12;

QStringView markdownListWithoutSpaces(QStringView s) {
  qsizetype i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  return s.sliced(i);
}

}  // namespace

std::optional<ChatListBlocks::Marker> ChatListBlocks::parseListMarker(QStringView line) {
  if (line.isEmpty()) return std::nullopt;
  const QChar first = line[0];
  if (first == u'-' || first == u'*' || first == u'+') {
    if (line.size() < 2 || line[1] != u' ') return std::nullopt;
    return Marker{QStringLiteral("\u2022"), markdownListWithoutSpaces(line.sliced(1)).toString()};
  }
  if (first.isNumber()) {
    qsizetype run = 0;
    while (run < line.size() && line[run].isNumber()) ++run;
    if (run > kMarkdownListMaxNumberLength || run >= line.size()) return std::nullopt;
    if (line[run] != u'.' && line[run] != u')') return std::nullopt;
    const QStringView after = line.sliced(run + 1);
    if (after.isEmpty() || after[0] != u' ') return std::nullopt;
    return Marker{line.first(run).toString() + u'.', markdownListWithoutSpaces(after).toString()};
  }
  return std::nullopt;
}

std::optional<QString> ChatListBlocks::leadingEmphasisPhrase(QStringView body) {
  const qsizetype feed = body.indexOf(u'\n');
  if (feed >= 0) {
    const QStringView first = body.first(feed).trimmed();
    if (first.isEmpty()) return std::nullopt;
    return first.toString();
  }
  qsizetype colon = -1;
  for (qsizetype i = 0; i < body.size(); ++i) {
    if (body[i] == u'\uFF1A' || body[i] == u':') {
      colon = i;
      break;
    }
  }
  if (colon < 1 || colon > kMarkdownListMaxPhraseLength) return std::nullopt;
  if (body.sliced(colon + 1).trimmed().isEmpty()) return std::nullopt;
  const QStringView head = body.first(colon);
  for (const QChar c : head)
    if (QStringView(u"\uFF0C\u3002\u3001\uFF1B\uFF01\uFF1F,.;!?").contains(c)) return std::nullopt;
  return body.first(colon + 1).toString();
}

int ChatListBlocks::listMarkerColumnWidth(const QList<ChatListModel::Item>& items, qreal fontSize) {
  QString longest = QStringLiteral("\u2022");
  qsizetype longestSize = -1;
  for (const ChatListModel::Item& item : items) {
    if (item.marker.size() > longestSize) {
      longest = item.marker;
      longestSize = item.marker.size();
    }
  }
  const QFontMetricsF metrics(appFont(fontSize));
  return int(std::ceil(metrics.horizontalAdvance(longest + u' ')));
}

std::optional<QList<ChatBlockSeg>> ChatListBlocks::listBlockSegments(const QString& text) {
  if (text.contains(u"```") || text.contains(u"~~~")) return std::nullopt;
  const QList<QStringView> lines = QStringView(text).split(u'\n');
  for (const QStringView line : lines)
    if (MarkdownBlockLines::isTableDelimiterRow(line)) return std::nullopt;
  QList<ChatBlockSeg> segments;
  QStringList pendingText;
  ChatListModel pending;
  bool blankSeen = false;
  bool anyList = false;
  const auto flushText = [&] {
    while (!pendingText.isEmpty() && pendingText.last().trimmed().isEmpty())
      pendingText.removeLast();
    if (!pendingText.isEmpty()) segments.append({pendingText.join(u'\n')});
    pendingText.clear();
  };
  const auto flushList = [&] {
    if (!pending.items.isEmpty()) {
      segments.append({std::move(pending)});
      anyList = true;
      pending = ChatListModel();
    }
    blankSeen = false;
  };
  for (const QStringView line : lines) {
    qsizetype indent = 0;
    while (indent < line.size() && (line[indent] == u' ' || line[indent] == u'\t')) ++indent;
    const QStringView rest = line.sliced(indent);
    const QStringView trimmedRest = rest.trimmed();
    if (const std::optional<Marker> marker = parseListMarker(rest)) {
      if (pending.items.isEmpty()) flushText();
      if (blankSeen) {
        pending.loose = true;
        blankSeen = false;
      }
      pending.items.append(
          {qMin(int(indent / 2), kMarkdownListMaxDepth), marker->marker, marker->body});
    } else if (pending.items.isEmpty()) {
      pendingText.append(line.toString());
    } else if (!trimmedRest.isEmpty()) {
      if (indent == 0 || blankSeen) {
        flushList();
        pendingText.append(line.toString());
      } else {
        pending.items.last().body += u'\n' + rest.toString();
      }
    } else {
      blankSeen = true;
    }
  }
  flushList();
  flushText();
  if (!anyList) return std::nullopt;
  return segments;
}
