#include "chat/ui/StreamingTextReveal.h"

#include "chat/render/MarkdownBlockLines.h"

#include <QTextBoundaryFinder>

namespace {

bool revealIsWordCharacter(const QString& character) {
  if (character.size() != 1) return false;
  const char16_t c = character.front().unicode();
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

}  // namespace

QStringList StreamingTextReveal::characters(const QString& text) {
  QStringList out;
  if (text.isEmpty()) return out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype from = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype to = finder.position();
    out.append(text.sliced(from, to - from));
    from = to;
  }
  return out;
}

qsizetype StreamingTextReveal::snapToWordEnd(const QStringList& chars, qsizetype p) {
  const qsizetype n = chars.size();
  if (p <= 0 || p >= n) return p;
  if (!revealIsWordCharacter(chars[p - 1]) || !revealIsWordCharacter(chars[p])) return p;
  const qsizetype limit = qMin(p + snapLimit, n);
  qsizetype q = p;
  while (q < limit && revealIsWordCharacter(chars[q])) ++q;
  return q;
}

qsizetype StreamingTextReveal::stepSize(qsizetype hidden) {
  return qMax<qsizetype>(1, hidden / 4);
}

QList<qreal> StreamingTextReveal::tailOpacities(qsizetype count, bool reduceMotion) {
  QList<qreal> out(count, 1.0);
  if (reduceMotion || count < 1) return out;
  const qsizetype m = qMin<qsizetype>(count, fadeCharacters);
  for (qsizetype k = 1; k <= m; ++k) out[count - k] = 0.2 + 0.8 * qreal(k) / qreal(m);
  return out;
}

qsizetype StreamingTextReveal::cut(const QString& text) {
  if (!cutText_.isEmpty() && text.size() >= cutText_.size() && text.startsWith(cutText_)) {
    // The newest character may go on in the chunk (a CR before its LF, a modifier after an
    // emoji), so the cut starts again at its beginning, which is a boundary in any case.
    const qsizetype from = cutText_.size() - chars_.constLast().size();
    chars_.removeLast();
    chars_.append(characters(text.sliced(from)));
  } else {
    chars_ = characters(text);
  }
  cutText_ = text;
  return chars_.size();
}

bool StreamingTextReveal::start(const QString& text, bool isStreaming, bool isLong) {
  cut(text);
  const qsizetype n = chars_.size();
  if (!isStreaming || isLong) {
    revealed_ = n;
    return false;
  }
  if (revealed_ > n) {
    revealed_ = n;
    stableEnd_ = qMin(stableEnd_, n);
    degradedStableEnd_ = qMin(degradedStableEnd_, n);
  }
  advanceStablePrefix();
  return revealed_ < n;
}

bool StreamingTextReveal::tick() {
  const qsizetype n = chars_.size();
  if (revealed_ >= n) return false;
  const qsizetype target = qMin(revealed_ + stepSize(n - revealed_), n);
  revealed_ = snapToWordEnd(chars_, target);
  advanceStablePrefix();
  return revealed_ < n;
}

QString StreamingTextReveal::joined(qsizetype from, qsizetype to) const {
  QString out;
  for (qsizetype i = from; i < to; ++i) out += chars_[i];
  return out;
}

void StreamingTextReveal::advanceStablePrefix() {
  const auto lineFeedFrom = [this](qsizetype from) -> qsizetype {
    for (qsizetype k = from; k < revealed_; ++k)
      if (chars_[k] == u"\n") return k;
    return -1;
  };
  if (!degraded_) {
    while (stableEnd_ < revealed_) {
      const qsizetype k = lineFeedFrom(stableEnd_);
      if (k < 0) break;
      const QString line = joined(stableEnd_, k);
      const std::optional<MarkdownAttributedText> rendered =
          MarkdownBlockLines::blockLineAttributed(line, true);
      if (!rendered) {
        degraded_ = true;
        degradedStableEnd_ = 0;
        break;
      }
      if (stableEnd_ > 0) {
        MarkdownStyle separator;
        if (lastSegWasBlank_) separator.size = quint8(blankSeparatorPoints);
        stableAttr_.append(u'\n', separator);
      }
      lastSegWasBlank_ = rendered->isEmpty();
      stableAttr_.append(*rendered);
      stableEnd_ = k + 1;
    }
  }
  // A table's delimiter row that has arrived whole opens the table it belongs to now, not at the
  // line feed after it: a table of its header alone would otherwise stay raw pipes until its
  // first row.
  const auto delimiterTail = [this](qsizetype from) {
    return MarkdownBlockLines::isTableDelimiterRow(joined(from, revealed_).trimmed());
  };
  if (!degraded_ && stableEnd_ > 0 && delimiterTail(stableEnd_)) {
    degraded_ = true;
    degradedStableEnd_ = 0;
  }
  if (degraded_) {
    while (degradedStableEnd_ < revealed_) {
      const qsizetype k = lineFeedFrom(degradedStableEnd_);
      if (k < 0) break;
      degradedStableText_ += joined(degradedStableEnd_, k + 1);
      degradedStableEnd_ = k + 1;
    }
  }
  const qsizetype from = degraded_ ? degradedStableEnd_ : qMin(revealed_, stableEnd_);
  degradedShown_ = degradedStableText_;
  if (degraded_ && from < revealed_ && delimiterTail(from)) {
    degradedShown_ += joined(from, revealed_);
    tailText_.clear();
    return;
  }
  tailText_ = joined(from, revealed_);
}
