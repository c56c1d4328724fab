#include "diagnostics/LineReading.h"

#include <QSet>
#include <QStringDecoder>

#include <utility>

namespace {

int hexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// The byte of the escape "%XX" at `at`, or -1.
int percentByte(const QString& text, qsizetype at) {
  if (at + 2 >= text.size() || text[at] != u'%') return -1;
  const int high = hexDigit(text[at + 1]);
  const int low = hexDigit(text[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// The bytes a UTF-8 sequence starting with `lead` has; 0 for a byte no sequence starts with.
int utf8Length(int lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The ASCII characters HTML names (HTML5's named references for them), and the blank.
QChar namedCharacter(QStringView name) {
  static const QHash<QString, QChar> names = {
      {QStringLiteral("amp"), u'&'},     {QStringLiteral("lt"), u'<'},
      {QStringLiteral("gt"), u'>'},      {QStringLiteral("quot"), u'"'},
      {QStringLiteral("apos"), u'\''},   {QStringLiteral("nbsp"), u' '},
      {QStringLiteral("equals"), u'='},  {QStringLiteral("colon"), u':'},
      {QStringLiteral("percnt"), u'%'},  {QStringLiteral("sol"), u'/'},
      {QStringLiteral("bsol"), u'\\'},   {QStringLiteral("semi"), u';'},
      {QStringLiteral("comma"), u','},   {QStringLiteral("period"), u'.'},
      {QStringLiteral("num"), u'#'},     {QStringLiteral("quest"), u'?'},
      {QStringLiteral("excl"), u'!'},    {QStringLiteral("commat"), u'@'},
      {QStringLiteral("lowbar"), u'_'},  {QStringLiteral("lpar"), u'('},
      {QStringLiteral("rpar"), u')'},    {QStringLiteral("lsqb"), u'['},
      {QStringLiteral("rsqb"), u']'},    {QStringLiteral("lbrace"), u'{'},
      {QStringLiteral("rbrace"), u'}'},  {QStringLiteral("Tab"), u'\t'},
      {QStringLiteral("NewLine"), u'\n'}};
  return names.value(name.toString(), QChar());
}

// JSON's escapes, with the single quote and C's "\x" besides.
QChar escapedCharacter(QChar c) {
  switch (c.unicode()) {
    case u'"':
    case u'\\':
    case u'/':
    case u'\'':
      return c;
    case u'b':
      return u'\b';
    case u'f':
      return u'\f';
    case u'n':
      return u'\n';
    case u'r':
      return u'\r';
    case u't':
      return u'\t';
    default:
      return QChar();
  }
}

bool isQuoteKind(char16_t c) {
  switch (c) {
    case u'`':
    case u'«':
    case u'»':
    case u'‘':
    case u'’':
    case u'‚':
    case u'‛':
    case u'“':
    case u'”':
    case u'„':
    case u'‟':
    case u'‹':
    case u'›':
    case u'〈':
    case u'〉':
    case u'《':
    case u'》':
    case u'「':
    case u'」':
    case u'『':
    case u'』':
    case u'【':
    case u'】':
    case u'〔':
    case u'〕':
    case u'〖':
    case u'〗':
    case u'〘':
    case u'〙':
    case u'〝':
    case u'〞':
    case u'〟':
      return true;
    default:
      return false;
  }
}

}  // namespace

LineReading::LineReading(QString line) : text_(std::move(line)) {
  from_.resize(text_.size());
  to_.resize(text_.size());
  for (qsizetype i = 0; i < text_.size(); ++i) {
    from_[i] = i;
    to_[i] = i + 1;
  }
}

std::pair<qsizetype, qsizetype> LineReading::sourceSpan(qsizetype start, qsizetype end) const {
  if (start >= end) return {from_.value(start, 0), from_.value(start, 0)};
  return {from_[start], to_[end - 1]};
}

void LineReading::appendFrom(const LineReading& reading, QStringView characters, qsizetype start,
                             qsizetype end) {
  for (const QChar c : characters) {
    text_ += c;
    from_.append(reading.from_[start]);
    to_.append(reading.to_[end - 1]);
  }
}

LineReading LineReading::normalised() const {
  LineReading out;
  out.text_.reserve(text_.size());
  const qsizetype n = text_.size();
  qsizetype i = 0;
  while (i < n) {
    if (text_[i].unicode() < 0x80) {
      out.appendFrom(*this, QStringView(text_).mid(i, 1), i, i + 1);
      ++i;
      continue;
    }
    const auto codePointAt = [this, n](qsizetype at, qsizetype* length) {
      if (text_[at].isHighSurrogate() && at + 1 < n && text_[at + 1].isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(text_[at], text_[at + 1]);
      }
      *length = 1;
      return char32_t(text_[at].unicode());
    };
    qsizetype length = 0;
    const char32_t first = codePointAt(i, &length);
    qsizetype end = i + length;
    // The marks after a character compose with it, so they are read together.
    while (end < n) {
      qsizetype markLength = 0;
      if (!QChar::isMark(codePointAt(end, &markLength))) break;
      end += markLength;
    }
    const QStringView cluster = QStringView(text_).mid(i, end - i);
    if (end == i + length && QChar::decompositionTag(first) == QChar::NoDecomposition)
      out.appendFrom(*this, cluster, i, end);
    else
      out.appendFrom(*this, cluster.toString().normalized(QString::NormalizationForm_KC), i, end);
    i = end;
  }
  return out;
}

LineReading LineReading::unescaped() const {
  LineReading out;
  out.text_.reserve(text_.size());
  const qsizetype n = text_.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = text_[i];
    if (c == u'%') {
      // Percent-encoded bytes are read as UTF-8, a character of several bytes at once.
      const int lead = percentByte(text_, i);
      const int length = lead < 0 ? 0 : utf8Length(lead);
      QByteArray bytes;
      for (int k = 0; k < length; ++k) {
        const int byte = percentByte(text_, i + 3 * k);
        if (byte < 0 || (k > 0 && (byte & 0xC0) != 0x80)) break;
        bytes.append(char(byte));
      }
      if (length > 0 && bytes.size() == length) {
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder(bytes);
        if (!decoder.hasError()) {
          out.appendFrom(*this, decoded, i, i + 3 * length);
          i += 3 * length;
          continue;
        }
      }
    } else if (c == u'&') {
      // A character reference: "&#61;", "&#x3D;", "&equals;".
      qsizetype j = i + 1;
      char32_t value = 0;
      const bool numeric = j < n && text_[j] == u'#';
      bool ok = false;
      if (numeric) {
        ++j;
        const bool hex = j < n && (text_[j] == u'x' || text_[j] == u'X');
        if (hex) ++j;
        const qsizetype digits = j;
        while (j < n &&
               (hex ? hexDigit(text_[j]) >= 0 : text_[j].isDigit() && text_[j].unicode() < 0x80)) {
          value = value * (hex ? 16 : 10) + char32_t(hexDigit(text_[j]));
          if (value > 0x10FFFF) value = 0x110000;
          ++j;
        }
        ok = j > digits && value > 0 && value <= 0x10FFFF && !QChar::isSurrogate(value);
        if (ok && j < n && text_[j] == u';') ++j;
        if (ok) out.appendFrom(*this, QString::fromUcs4(&value, 1), i, j);
      } else {
        while (j < n && text_[j].unicode() < 0x80 && text_[j].isLetter()) ++j;
        const QChar named = j < n && text_[j] == u';'
                                ? namedCharacter(QStringView(text_).mid(i + 1, j - i - 1))
                                : QChar();
        ok = !named.isNull();
        if (ok) {
          ++j;
          out.appendFrom(*this, QStringView(&named, 1), i, j);
        }
      }
      if (ok) {
        i = j;
        continue;
      }
    } else if (c == u'\\' && i + 1 < n) {
      const QChar next = text_[i + 1];
      const QChar plain = escapedCharacter(next);
      if (!plain.isNull()) {
        out.appendFrom(*this, QStringView(&plain, 1), i, i + 2);
        i += 2;
        continue;
      }
      const int digits = next == u'u' ? 4 : next == u'x' ? 2 : 0;
      if (digits > 0 && i + 2 + digits <= n) {
        int value = 0;
        bool ok = true;
        for (int k = 0; k < digits && ok; ++k) {
          const int digit = hexDigit(text_[i + 2 + k]);
          ok = digit >= 0;
          value = value * 16 + digit;
        }
        if (ok) {
          const QChar unit{char16_t(value)};
          out.appendFrom(*this, QStringView(&unit, 1), i, i + 2 + digits);
          i += 2 + digits;
          continue;
        }
      }
    }
    out.appendFrom(*this, QStringView(text_).mid(i, 1), i, i + 1);
    ++i;
  }
  return out;
}

LineReading LineReading::quotesFolded() const {
  LineReading out = *this;
  for (QChar& c : out.text_)
    if (isQuoteKind(c.unicode())) c = u'"';
  return out;
}

QList<LineReading> LineReading::readingsOf(const QString& line) {
  QList<LineReading> readings;
  QSet<QString> kept;
  const auto keep = [&](LineReading reading) {
    if (kept.contains(reading.text())) return;
    kept.insert(reading.text());
    readings.append(std::move(reading));
  };
  // Each layer decodes at least one escape, so the layers end where a layer decodes nothing;
  // one that leads back to a text already decoded ends them too.
  QSet<QString> layers;
  LineReading layer = LineReading(line).normalised();
  while (!layers.contains(layer.text())) {
    layers.insert(layer.text());
    LineReading next = layer.unescaped().normalised();
    LineReading folded = layer.quotesFolded();
    keep(std::move(layer));
    keep(std::move(folded));
    layer = std::move(next);
  }
  return readings;
}
