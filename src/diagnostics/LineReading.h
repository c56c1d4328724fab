#pragma once

#include <QList>
#include <QString>

#include <utility>

// A log line as a person reads it: its characters in their plain forms (NFKC: full-width letters,
// digits, "＝" and the ideographic blank become ASCII), its escapes decoded (percent-encoding,
// HTML entities, JSON escapes) and, in a reading of its own, every kind of bracket and quote
// (【】〔〕《》「」“” ...) read as a plain quote. Each character of a reading keeps the span of the
// line it came from, so that what is found in the reading is masked in the line exactly.
class LineReading {
 public:
  // The line itself, each character its own span.
  explicit LineReading(QString line);

  const QString& text() const { return text_; }
  // The span [start, end) of the line that the characters [start, end) of this reading came from.
  std::pair<qsizetype, qsizetype> sourceSpan(qsizetype start, qsizetype end) const;

  // Every reading of `line`: its plain forms, then each layer of escapes decoded (and the plain
  // forms taken again) until a layer decodes nothing; each of them also with its quotes folded.
  // Readings whose text another already has are left out.
  static QList<LineReading> readingsOf(const QString& line);

 private:
  LineReading() = default;
  // Each character (with the marks that follow it) in its NFKC form.
  LineReading normalised() const;
  // One layer of escapes decoded, every kind at its own place.
  LineReading unescaped() const;
  // Every bracket and quote kind as '"'.
  LineReading quotesFolded() const;

  // Appends `characters`, all of them from the reading's characters [start, end).
  void appendFrom(const LineReading& reading, QStringView characters, qsizetype start,
                  qsizetype end);

  QString text_;
  QList<qsizetype> from_;
  QList<qsizetype> to_;
};
