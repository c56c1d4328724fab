#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// How a stretch of rendered chat text looks, in roles that a theme resolves later: a cached
// rendering keeps no colour of its own, so one parse serves the light and the dark look.
struct MarkdownStyle {
  enum Flag : quint8 {
    strong = 1,
    emphasis = 2,
    strike = 4,
    code = 8,
  };
  enum class Colour : quint8 {
    text,
    secondary,
    codeComment,
    codeString,
    codeNumber,
    codeKeyword,
    listMarker,
  };

  quint8 flags = 0;
  // Font size in points; 0 is the body size.
  quint8 size = 0;
  Colour colour = Colour::text;

  bool isPlain() const { return flags == 0 && size == 0 && colour == Colour::text; }
  quint32 key() const { return flags | (quint32(size) << 8) | (quint32(colour) << 16); }
  friend bool operator==(const MarkdownStyle&, const MarkdownStyle&) = default;
};

// A styled stretch [start, start + length) of the text.
struct MarkdownStyleRun {
  qsizetype start = 0;
  qsizetype length = 0;
  MarkdownStyle style;
  friend bool operator==(const MarkdownStyleRun&, const MarkdownStyleRun&) = default;
};

// A linked stretch of the text and its address.
struct MarkdownLink {
  qsizetype start = 0;
  qsizetype length = 0;
  QString url;
  friend bool operator==(const MarkdownLink&, const MarkdownLink&) = default;
};

// Chat text with its styles and links: the attributed string that the line renderer and the
// inline parser produce. Runs and links are sorted and never overlap; text outside every run
// is plain body text.
class MarkdownAttributedText {
 public:
  MarkdownAttributedText() = default;
  explicit MarkdownAttributedText(QString plain) : text_(std::move(plain)) {}

  const QString& text() const { return text_; }
  const QList<MarkdownStyleRun>& runs() const { return runs_; }
  const QList<MarkdownLink>& links() const { return links_; }
  bool isEmpty() const { return text_.isEmpty(); }
  qsizetype size() const { return text_.size(); }

  void reserve(qsizetype characters) { text_.reserve(characters); }
  // Appends `piece` in `style`; a run continuing the last one with the same style joins it.
  void append(QStringView piece, MarkdownStyle style = {});
  void append(QChar character, MarkdownStyle style = {});
  void append(const MarkdownAttributedText& other);
  // Appends `piece` as a link to `url`.
  void appendLink(QStringView piece, MarkdownStyle style, const QString& url);

  // The style at `position` (plain outside every run).
  MarkdownStyle styleAt(qsizetype position) const;
  // Changes the style of [start, start + length) by `change`, gaps included.
  template <typename Change>
  void restyle(qsizetype start, qsizetype length, Change change);

  // The link covering `position`, or null.
  const MarkdownLink* linkAt(qsizetype position) const;
  // Links [start, start + length) to `url`, replacing the links it overlaps there.
  void setLink(qsizetype start, qsizetype length, const QString& url);
  // Removes every link from [start, start + length).
  void removeLink(qsizetype start, qsizetype length);

  friend bool operator==(const MarkdownAttributedText&, const MarkdownAttributedText&) = default;

 private:
  void replaceRuns(qsizetype start, qsizetype end, QList<MarkdownStyleRun> pieces);

  QString text_;
  QList<MarkdownStyleRun> runs_;
  QList<MarkdownLink> links_;
};

template <typename Change>
void MarkdownAttributedText::restyle(qsizetype start, qsizetype length, Change change) {
  const qsizetype end = qMin(start + length, text_.size());
  if (start < 0 || start >= end) return;
  QList<MarkdownStyleRun> pieces;
  qsizetype at = start;
  for (const MarkdownStyleRun& run : runs_) {
    const qsizetype runEnd = run.start + run.length;
    if (runEnd <= start) continue;
    if (run.start >= end) break;
    if (run.start > at) {
      MarkdownStyle plain;
      change(plain);
      pieces.append({at, run.start - at, plain});
      at = run.start;
    }
    MarkdownStyle style = run.style;
    change(style);
    const qsizetype pieceEnd = qMin(runEnd, end);
    pieces.append({at, pieceEnd - at, style});
    at = pieceEnd;
  }
  if (at < end) {
    MarkdownStyle plain;
    change(plain);
    pieces.append({at, end - at, plain});
  }
  replaceRuns(start, end, std::move(pieces));
}
