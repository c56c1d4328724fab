#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// When a chat text is too long to show whole in the message list, and what shows instead: the
// length test, the preview, the chunks of the reader window and the ids of long user messages
// the user expanded. Counts are user-perceived characters (an emoji or a Chinese character
// counts one) and lines (one more than the line feeds).
namespace LongMessageFold {

struct Limits {
  qsizetype characters;
  qsizetype lines;
  qsizetype previewLines;
  qsizetype previewCharacters;
};

inline constexpr Limits userLimits{1500, 30, 12, 600};
inline constexpr Limits assistantLimits{6000, 150, 16, 800};
inline constexpr qsizetype readerSoftLines = 40;
inline constexpr qsizetype readerHardLines = 160;

// The number of user-perceived characters of `text`.
qsizetype characterCount(const QString& text);

// More characters than `characterLimit` or more lines than `lineLimit`.
bool isLongText(const QString& text, qsizetype characterLimit, qsizetype lineLimit);

// The opening of a long text: whole lines within the budget (or the first line cut to it),
// trailing line feeds dropped, then a line of "…". Nothing for a text that is not long.
std::optional<QString> foldedPreview(const QString& text, const Limits& limits);

// The text cut at blank lines once a chunk has `softLines` lines, and at `hardLines` anywhere;
// a cut inside a code fence closes and reopens it, one inside a table repeats its header.
QStringList splitReaderChunks(const QString& text, qsizetype softLines = readerSoftLines,
                              qsizetype hardLines = readerHardLines);

// "展开全文（N 字）".
QString expandLabel(const QString& wholeText);

// The long user messages shown expanded: one set for the app's life, kept by message id so a
// rebuilt row starts as the user left it. Main thread.
class ExpandedIds {
 public:
  bool contains(const QString& id) const { return ids_.contains(id); }
  void set(const QString& id, bool expanded);

 private:
  QSet<QString> ids_;
};

}  // namespace LongMessageFold
