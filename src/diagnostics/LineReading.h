#pragma once

#include <QList>
#include <QString>

#include <utility>

// A log line as a person reads it: its characters in their plain forms (NFKC: full-width letters,
// digits, "＝" and the ideographic blank become ASCII; characters that show nothing, Unicode's
// format kind, read as nothing), its escapes decoded (percent-encoding, HTML entities, JSON
// escapes) and, in a reading of its own, every kind of bracket and quote (【】〔〕《》「」“” ...)
// read as a plain quote, a hyphen or dash that joins (‐ – −) as '-' and a colon NFKC leaves (∶)
// as ':'. Each character of a reading keeps the span of the line it came from, so that what is
// found in the reading is masked in the line exactly.
class LineReading {
 public:
  // The line itself, each character its own span.
  explicit LineReading(QString line);

  const QString& text() const { return text_; }
  // The span [start, end) of the line that the characters [start, end) of this reading came from.
  std::pair<qsizetype, qsizetype> sourceSpan(qsizetype start, qsizetype end) const;

  // Every reading of `line`: its plain forms, then one layer of escapes decoded and two (the plain
  // forms taken again), then every layer at once however deep they go; each of them also with
  // its quotes, hyphens and colons folded. Readings whose text another already has are left out.
  static QList<LineReading> readingsOf(const QString& line);

 private:
  LineReading() = default;
  // Each character (with the marks that follow it) in its plain form: NFKC, format characters
  // dropped.
  LineReading normalised() const;
  // One layer of escapes decoded, every kind at its own place.
  LineReading unescaped() const;
  // Every layer of escapes decoded, in one pass over the reading.
  LineReading fullyUnescaped() const;
  // Every bracket and quote kind as '"', every joining hyphen or dash as '-', every colon as ':'.
  LineReading quotesFolded() const;

  void reserve(qsizetype size);
  // Appends `characters`, all of them from the reading's characters [start, end).
  void appendFrom(const LineReading& reading, QStringView characters, qsizetype start,
                  qsizetype end);

  QString text_;
  QList<qsizetype> from_;
  QList<qsizetype> to_;
};
