#include "chat/list/RailGeometry.h"

#include "chat/engine/GraphemeCut.h"

#include <algorithm>
#include <cmath>

namespace RailGeometry {

QList<Item> items(const QList<ChatMessage>& messages) {
  QList<Item> result;
  int ordinal = 0;
  for (const ChatMessage& message : messages) {
    if (message.role == ChatMessage::Role::assistant) continue;
    result.append({.id = message.id, .ordinal = ++ordinal, .preview = preview(message)});
  }
  return result;
}

QString preview(const ChatMessage& message) {
  const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
  for (const QString& piece : message.text.split(u'\n', Qt::SkipEmptyParts)) {
    qsizetype start = 0;
    qsizetype end = piece.size();
    while (start < end && isBlank(piece[start])) ++start;
    while (end > start && isBlank(piece[end - 1])) --end;
    if (start == end) continue;
    const QString line = piece.mid(start, end - start);
    const std::optional<qsizetype> cut = GraphemeCut::prefixLength(line, previewLimit);
    return cut ? line.left(*cut) + QStringLiteral("…") : line;
  }
  return message.images.isEmpty() ? QStringLiteral("（空消息）") : QStringLiteral("（图片）");
}

std::optional<int> Ticks::hit(double y) const {
  for (int i = 0; i < count; ++i)
    if (std::abs(centre(i) - y) <= band / 2) return i;
  return std::nullopt;
}

Ticks ticks(int count, double railHeight, bool hasEarlier) {
  Ticks t;
  t.count = count;
  t.header = hasEarlier ? headerHeight : 0;
  t.band = std::clamp(std::max(railHeight - 2 * inset, 0.0) / std::max(count, 1), 4.0, 22.0);
  t.top = std::max((railHeight - (count * t.band + t.header)) / 2, inset);
  return t;
}

double tickWidth(std::optional<double> pointerY, double y) {
  if (!pointerY) return baseW;
  const double d = std::abs(*pointerY - y);
  if (d >= magnifyRadius) return baseW;
  const double f = 1 - d / magnifyRadius;
  return baseW + (maxW - baseW) * f * f;
}

bool isMagnified(double width) {
  return width > baseW + 0.55 * (maxW - baseW);
}

double cardAnchor(double centre, double railHeight) {
  return std::min(std::max(centre, 28.0), std::max(railHeight - 28, 28.0));
}

}  // namespace RailGeometry
