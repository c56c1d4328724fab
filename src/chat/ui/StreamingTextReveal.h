#pragma once

#include "chat/render/MarkdownAttributedText.h"

#include <QList>
#include <QString>
#include <QStringList>

// The typewriter of a streaming assistant text, without a view: how much of the text shows,
// the finished lines rendered once into a stable prefix, and the unfinished tail. Positions
// count user-perceived characters (a CR LF pair or a combined emoji is one); a line break is a
// lone line feed. A line the line renderer refuses (a code fence, a table delimiter row)
// switches the reveal to plain lines for the rest of its life.
class StreamingTextReveal {
 public:
  static constexpr int tickMSecs = 33;
  static constexpr int snapLimit = 16;
  static constexpr int fadeCharacters = 6;
  static constexpr qreal blankSeparatorPoints = 9;

  // The text cut into user-perceived characters.
  static QStringList characters(const QString& text);
  // A cut inside an ASCII word moves to the word's end, at most `snapLimit` characters on.
  static qsizetype snapToWordEnd(const QStringList& chars, qsizetype position);
  // How many characters the next tick reveals: a quarter of what is hidden, at least one.
  static qsizetype stepSize(qsizetype hidden);
  // The opacity of each character of a tail of `count` characters, oldest first: the last
  // `fadeCharacters` fade towards the newest; all 1 under reduced motion.
  static QList<qreal> tailOpacities(qsizetype count, bool reduceMotion);

  // A new text arrived (or the stream ended): a finished or overlong text shows whole, a
  // shorter one cuts the positions down, then finished lines move into the prefix. Returns
  // whether characters are still hidden, so ticks must follow.
  bool start(const QString& text, bool isStreaming, bool isLong);
  // Cuts `text` into the characters the reveal works on and returns their number. A text that
  // only grew at its end keeps the cut of what came before, so a chunk costs its own length.
  qsizetype cut(const QString& text);
  // One tick of the reveal; returns whether characters are still hidden.
  bool tick();

  qsizetype revealed() const { return revealed_; }
  qsizetype length() const { return chars_.size(); }
  const MarkdownAttributedText& stableText() const { return stableAttr_; }
  qsizetype stableEnd() const { return stableEnd_; }
  bool lastSegmentWasBlank() const { return lastSegWasBlank_; }
  const QString& tailText() const { return tailText_; }
  bool degraded() const { return degraded_; }
  // The finished lines of a degraded text, with a table's delimiter row that arrived whole.
  const QString& degradedStableText() const { return degradedShown_; }

 private:
  void advanceStablePrefix();
  QString joined(qsizetype from, qsizetype to) const;

  QString cutText_;
  QStringList chars_;
  qsizetype revealed_ = 0;
  MarkdownAttributedText stableAttr_;
  qsizetype stableEnd_ = 0;
  bool lastSegWasBlank_ = false;
  QString tailText_;
  bool degraded_ = false;
  QString degradedStableText_;
  QString degradedShown_;
  qsizetype degradedStableEnd_ = 0;
};
