#pragma once

#include "chat/render/ChatBlockSeg.h"

#include <QList>
#include <QString>

#include <optional>

// Lists of finished chat texts are drawn by the chat's own list layout (markers in a column of
// fixed width, nested items indented, a short lead-in phrase set heavier) rather than by the
// general Markdown renderer. These cut a text into text and list segments.
namespace ChatListBlocks {

struct Marker {
  QString marker;
  QString body;
  friend bool operator==(const Marker&, const Marker&) = default;
};

// The segments of `text`, or nothing when it holds a fence, a table delimiter row or no list.
std::optional<QList<ChatBlockSeg>> listBlockSegments(const QString& text);

// The marker and body of a line that starts at its first non-blank character, or nothing.
std::optional<Marker> parseListMarker(QStringView line);

// The lead-in phrase of an item body to set in the emphasis font ("要点：" of "要点：…"), or
// nothing.
std::optional<QString> leadingEmphasisPhrase(QStringView body);

// The marker column's width in whole points: the longest marker and a space, measured in the
// app font at `fontSize`.
int listMarkerColumnWidth(const QList<ChatListModel::Item>& items, qreal fontSize);

}  // namespace ChatListBlocks
