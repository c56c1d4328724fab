#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>

#include <vector>

// The advance of each character in one font, measured once per process and then read from a
// table: laying a chat text out sums advances instead of shaping every line again. Shaping
// happens only when a visible line is drawn. Main thread.
class MarkdownFontMetrics {
 public:
  // The metrics of `font`, made on first use and kept for the process.
  static MarkdownFontMetrics& forFont(const QFont& font);

  explicit MarkdownFontMetrics(const QFont& font);

  const QFont& font() const { return font_; }
  qreal ascent() const { return ascent_; }
  qreal descent() const { return descent_; }
  // The advance of the character at `text[at]` (a surrogate pair counts at its first half).
  qreal advance(QStringView text, qsizetype at);

 private:
  QFont font_;
  QFontMetricsF metrics_;
  qreal ascent_;
  qreal descent_;
  std::vector<float> basic_;  // the Basic Multilingual Plane; negative: not measured yet
  QHash<char32_t, float> others_;
};
