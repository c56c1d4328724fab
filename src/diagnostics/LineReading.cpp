#include "diagnostics/LineReading.h"

#include "diagnostics/TextRuns.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <optional>
#include <utility>
#include <vector>

namespace {

int hexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// The byte of the escape "%XX" at `at`, or -1.
int percentByte(QStringView text, qsizetype at) {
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

// The ASCII characters HTML names (HTML5's named references for them), and the blank: each name
// is followed by the character it stands for.
QChar namedCharacter(QStringView name) {
  static const QHash<QString, QChar> names = [] {
    static const char16_t table[] =
        u"amp&lt<gt>quot\"apos'nbsp equals=colon:percnt%sol/bsol\\semi;comma,period.num#quest?"
        u"excl!commat@lowbar_lpar(rpar)lsqb[rsqb]lbrace{rbrace}Tab\tNewLine\n";
    QHash<QString, QChar> made;
    QString word;
    for (const char16_t* c = table; *c; ++c) {
      const bool letter = (*c | 0x20) >= u'a' && (*c | 0x20) <= u'z';
      if (letter) {
        word += QChar(*c);
      } else {
        made.insert(word, QChar(*c));
        word.clear();
      }
    }
    return made;
  }();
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

// A hyphen or dash that joins groups of digits or the words of a key as '-' does (‐ ‑ ‒ – −;
// NFKC leaves them): the em dash and the Chinese "——" stand between clauses, and stay.
bool isHyphenKind(char16_t c) {
  return c == u'\u2010' || c == u'\u2011' || c == u'\u2012' || c == u'\u2013' || c == u'\u2212';
}

// A colon NFKC leaves as it is: the ratio sign Chinese input methods type for "：", the modifier
// letters' colons.
bool isColonKind(char16_t c) {
  return c == u'\u2236' || c == u'\uA789' || c == u'\u02F8';
}

// One escape read: the characters it stands for and where it ends.
struct Escape {
  QString characters;
  qsizetype end = 0;
};

// Percent-encoded bytes, read as UTF-8: a character of several bytes at once.
std::optional<Escape> percentEscape(QStringView text, qsizetype at) {
  const int lead = percentByte(text, at);
  const int length = lead < 0 ? 0 : utf8Length(lead);
  if (length == 0) return std::nullopt;
  QByteArray bytes;
  for (int k = 0; k < length; ++k) {
    const int byte = percentByte(text, at + 3 * k);
    if (byte < 0 || (k > 0 && (byte & 0xC0) != 0x80)) return std::nullopt;
    bytes.append(char(byte));
  }
  auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded = decoder(bytes);
  if (decoder.hasError()) return std::nullopt;
  return Escape{decoded, at + 3 * length};
}

bool isReferenceValue(char32_t value) {
  return value > 0 && value <= 0x10FFFF && !QChar::isSurrogate(value);
}

// A character reference: "&#61;" (the ';' may be left out), "&#x3D;", "&equals;".
std::optional<Escape> characterReference(QStringView text, qsizetype at) {
  const qsizetype n = text.size();
  qsizetype j = at + 1;
  if (j < n && text[j] == u'#') {
    ++j;
    const bool hex = j < n && (text[j] == u'x' || text[j] == u'X');
    if (hex) ++j;
    const qsizetype digits = j;
    char32_t value = 0;
    while (j < n && (hex ? hexDigit(text[j]) >= 0 : isAsciiDigit(text[j]))) {
      value = std::min<char32_t>(value * (hex ? 16 : 10) + char32_t(hexDigit(text[j])), 0x110000);
      ++j;
    }
    if (j == digits || !isReferenceValue(value)) return std::nullopt;
    if (j < n && text[j] == u';') ++j;
    return Escape{QString::fromUcs4(&value, 1), j};
  }
  while (j < n && text[j].unicode() < 0x80 && text[j].isLetter()) ++j;
  const QChar named =
      j < n && text[j] == u';' ? namedCharacter(text.mid(at + 1, j - at - 1)) : QChar();
  if (named.isNull()) return std::nullopt;
  return Escape{QString(named), j + 1};
}

// A backslash escape: JSON's, with the single quote and C's "\x" besides.
std::optional<Escape> backslashEscape(QStringView text, qsizetype at) {
  if (at + 1 >= text.size()) return std::nullopt;
  const QChar next = text[at + 1];
  const QChar plain = escapedCharacter(next);
  if (!plain.isNull()) return Escape{QString(plain), at + 2};
  const int digits = next == u'u' ? 4 : next == u'x' ? 2 : 0;
  if (digits == 0 || at + 2 + digits > text.size()) return std::nullopt;
  int value = 0;
  for (int k = 0; k < digits; ++k) {
    const int digit = hexDigit(text[at + 2 + k]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
  }
  return Escape{QString(QChar(char16_t(value))), at + 2 + digits};
}

// The escape that starts at `at`, of whichever kind its first character opens.
std::optional<Escape> escapeAt(QStringView text, qsizetype at) {
  switch (text[at].unicode()) {
    case u'%':
      return percentEscape(text, at);
    case u'&':
      return characterReference(text, at);
    case u'\\':
      return backslashEscape(text, at);
    default:
      return std::nullopt;
  }
}

char32_t codePointAt(QStringView text, qsizetype at, qsizetype* length) {
  if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
    *length = 2;
    return QChar::surrogateToUcs4(text[at], text[at + 1]);
  }
  *length = 1;
  return char32_t(text[at].unicode());
}

// The simplified form of a traditional character that the labels of a secret or a personal
// number are written with (密碼, 驗證碼為, 密鑰, 身份證號, 護照, 駕駛證, 恢復碼, 密保問題答案), and
// Japanese 証 (暗証番号), so a line written in traditional characters reads as its simplified
// twin; the character itself where it has none.
char16_t simplifiedForm(char16_t c) {
  static const QHash<char16_t, char16_t> forms = [] {
    static const char16_t pairs[] =
        u"碼码驗验證证鑰钥為为動动態态權权確确認认號号銀银護护儲储記记賬账帳账會会駕驾駛驶軍军"
        u"臺台鄉乡復复備备兌兑換换詞词啟启簡简訊讯爲为問问題题証证";
    QHash<char16_t, char16_t> made;
    for (const char16_t* c = pairs; c[0] && c[1]; c += 2) made.insert(c[0], c[1]);
    return made;
  }();
  return forms.value(c, c);
}

// Characters in their plain forms: NFKC, with the characters that show nothing (zero-width
// blanks and joiners, the soft hyphen, direction marks: Unicode's format kind) read as nothing,
// and a mark left on an ASCII character after composing (a combining grapheme joiner) dropped,
// so nothing unseen splits a word; a label's traditional characters as their simplified ones.
QString plainCharacters(QStringView characters) {
  const QString composed = characters.toString().normalized(QString::NormalizationForm_KC);
  QString plain;
  plain.reserve(composed.size());
  for (qsizetype at = 0; at < composed.size();) {
    qsizetype length = 0;
    const char32_t c = codePointAt(composed, at, &length);
    const bool strayMark = QChar::isMark(c) && !plain.isEmpty() && plain.back().unicode() < 0x80;
    if (QChar::category(c) != QChar::Other_Format && !strayMark) {
      if (length == 1)
        plain += QChar(simplifiedForm(char16_t(c)));
      else
        plain += QStringView(composed).mid(at, length);
    }
    at += length;
  }
  return plain;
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
  out.reserve(text_.size());
  const qsizetype n = text_.size();
  qsizetype i = 0;
  while (i < n) {
    // ASCII with no mark after it (every mark is at U+0300 or past) is its own plain form.
    if (text_[i].unicode() < 0x80 && (i + 1 == n || text_[i + 1].unicode() < 0x300)) {
      out.appendFrom(*this, QStringView(text_).mid(i, 1), i, i + 1);
      ++i;
      continue;
    }
    qsizetype length = 0;
    const char32_t first = codePointAt(text_, i, &length);
    qsizetype end = i + length;
    // The marks after a character compose with it, so they are read together.
    while (end < n) {
      qsizetype markLength = 0;
      if (!QChar::isMark(codePointAt(text_, end, &markLength))) break;
      end += markLength;
    }
    const QStringView cluster = QStringView(text_).mid(i, end - i);
    const bool plain =
        end == i + length &&
        (first < 0x80 || (QChar::decompositionTag(first) == QChar::NoDecomposition &&
                          QChar::category(first) != QChar::Other_Format &&
                          (first > 0xFFFF || simplifiedForm(char16_t(first)) == first)));
    if (plain)
      out.appendFrom(*this, cluster, i, end);
    else
      out.appendFrom(*this, plainCharacters(cluster), i, end);
    i = end;
  }
  return out;
}

LineReading LineReading::unescaped() const {
  LineReading out;
  out.reserve(text_.size());
  for (qsizetype i = 0; i < text_.size();) {
    const std::optional<Escape> escape = escapeAt(text_, i);
    const qsizetype end = escape ? escape->end : i + 1;
    out.appendFrom(*this, escape ? QStringView(escape->characters) : QStringView(text_).mid(i, 1),
                   i, end);
    i = end;
  }
  return out;
}

LineReading LineReading::quotesFolded() const {
  LineReading out = *this;
  for (qsizetype i = 0; i < text_.size(); ++i) {
    const char16_t c = text_[i].unicode();
    if (isQuoteKind(c))
      out.text_[i] = u'"';
    else if (isHyphenKind(c))
      out.text_[i] = u'-';
    else if (isColonKind(c))
      out.text_[i] = u':';
  }
  return out;
}

void LineReading::reserve(qsizetype size) {
  text_.reserve(size);
  from_.reserve(size);
  to_.reserve(size);
}

namespace {

// The runs that end at each character of a full decoding, kept as it grows, so that an escape
// ending at its last character is found without reading back over them: the decimal and the hex
// digits (with their values, held at U+110000 once past the last code point) and the letters.
struct RunsHere {
  qsizetype decimalStart = 0;
  qsizetype hexStart = 0;
  qsizetype letterStart = 0;
  char32_t decimalValue = 0;
  char32_t hexValue = 0;
};

struct Pushed {
  QChar character;
  qsizetype from = 0;
  qsizetype to = 0;
};

}  // namespace

LineReading LineReading::fullyUnescaped() const {
  LineReading out;
  out.reserve(text_.size());
  std::vector<RunsHere> runs;
  runs.reserve(size_t(text_.size()));
  // The characters still to push, the next one last.
  std::vector<Pushed> pending;

  const auto append = [&](const Pushed& pushed) {
    const qsizetype at = out.text_.size();
    const QChar c = pushed.character;
    const RunsHere* before = at > 0 ? &runs.back() : nullptr;
    const QChar previous = at > 0 ? out.text_.back() : QChar();
    RunsHere here;
    const bool decimal = isAsciiDigit(c);
    const bool hex = hexDigit(c) >= 0;
    const bool letter = c.unicode() < 0x80 && c.isLetter();
    const bool decimalGoesOn = decimal && before && isAsciiDigit(previous);
    const bool hexGoesOn = hex && before && hexDigit(previous) >= 0;
    here.decimalStart = !decimal ? at + 1 : decimalGoesOn ? before->decimalStart : at;
    here.hexStart = !hex ? at + 1 : hexGoesOn ? before->hexStart : at;
    here.letterStart = !letter ? at + 1
                       : before && previous.unicode() < 0x80 && previous.isLetter()
                           ? before->letterStart
                           : at;
    const auto grown = [](char32_t value, int base, int digit) {
      return std::min<char32_t>(value * char32_t(base) + char32_t(digit), 0x110000);
    };
    here.decimalValue =
        decimal ? grown(decimalGoesOn ? before->decimalValue : 0, 10, hexDigit(c)) : 0;
    here.hexValue = hex ? grown(hexGoesOn ? before->hexValue : 0, 16, hexDigit(c)) : 0;
    out.text_ += c;
    out.from_.append(pushed.from);
    out.to_.append(pushed.to);
    runs.push_back(here);
  };

  // Replaces the characters from `start` to the end by `characters` in their plain forms, which
  // are pushed in turn (before `then`, where one is waiting).
  const auto reduce = [&](qsizetype start, const QString& characters,
                          const std::optional<Pushed>& then) {
    const qsizetype from = out.from_[start];
    const qsizetype to = out.to_.back();
    out.text_.truncate(start);
    out.from_.resize(start);
    out.to_.resize(start);
    runs.resize(size_t(start));
    if (then) pending.push_back(*then);
    const QString plain = plainCharacters(characters);
    for (qsizetype k = plain.size() - 1; k >= 0; --k) pending.push_back({plain[k], from, to});
  };

  // A numeric reference written without its ';' ends where a character that cannot go on its
  // digits comes (`next`), or the text does (none).
  const auto settleReference = [&](const std::optional<Pushed>& next) {
    const qsizetype top = out.text_.size() - 1;
    const QChar after = next ? next->character : QChar();
    if (top < 0 || after == u';') return false;
    const RunsHere here = runs.back();
    const QString& text = out.text_;
    if (isAsciiDigit(text[top]) && !isAsciiDigit(after)) {
      const qsizetype digits = here.decimalStart;
      if (digits >= 2 && text[digits - 1] == u'#' && text[digits - 2] == u'&' &&
          isReferenceValue(here.decimalValue)) {
        reduce(digits - 2, QString::fromUcs4(&here.decimalValue, 1), next);
        return true;
      }
    }
    if (hexDigit(text[top]) >= 0 && hexDigit(after) < 0) {
      const qsizetype digits = here.hexStart;
      if (digits >= 3 && (text[digits - 1] == u'x' || text[digits - 1] == u'X') &&
          text[digits - 2] == u'#' && text[digits - 3] == u'&' && isReferenceValue(here.hexValue)) {
        reduce(digits - 3, QString::fromUcs4(&here.hexValue, 1), next);
        return true;
      }
    }
    return false;
  };

  // The escape that ends with the reading's last character, if one does: where it starts and
  // what it stands for.
  const auto escapeEndingHere = [&]() -> std::optional<std::pair<qsizetype, QString>> {
    const QString& text = out.text_;
    const qsizetype size = text.size();
    const QChar c = text.back();
    const auto whole = [&](qsizetype start) -> std::optional<std::pair<qsizetype, QString>> {
      if (start < 0) return std::nullopt;
      const std::optional<Escape> escape = escapeAt(text, start);
      if (!escape || escape->end != size) return std::nullopt;
      return std::make_pair(start, escape->characters);
    };
    if (hexDigit(c) >= 0) {
      for (const qsizetype length : {12, 9, 6, 3})
        if (size >= length && text[size - length] == u'%')
          if (auto found = whole(size - length)) return found;
      for (const qsizetype length : {6, 4})
        if (size >= length && text[size - length] == u'\\')
          if (auto found = whole(size - length)) return found;
    }
    if (size >= 2 && text[size - 2] == u'\\' && !escapedCharacter(c).isNull())
      return std::make_pair(size - 2, QString(escapedCharacter(c)));
    if (c == u';' && size >= 2) {
      const RunsHere& before = runs[size_t(size) - 2];
      for (const qsizetype start : {before.decimalStart - 2, before.hexStart - 3})
        if (auto found = whole(start)) return found;
      if (size - 1 - before.letterStart <= 8)
        if (auto found = whole(before.letterStart - 1)) return found;
    }
    return std::nullopt;
  };

  const auto drain = [&]() {
    while (!pending.empty()) {
      const Pushed next = pending.back();
      pending.pop_back();
      if (settleReference(next)) continue;
      append(next);
      if (const auto escape = escapeEndingHere())
        reduce(escape->first, escape->second, std::nullopt);
    }
  };

  for (qsizetype i = 0; i < text_.size(); ++i) {
    pending.push_back({text_[i], from_[i], to_[i]});
    drain();
  }
  while (settleReference(std::nullopt)) drain();
  return out;
}

QList<LineReading> LineReading::readingsOf(const QString& line) {
  QList<LineReading> readings;
  QSet<QString> kept;
  const auto keep = [&](const LineReading& reading) {
    for (LineReading folded : {reading, reading.quotesFolded()}) {
      if (kept.contains(folded.text())) continue;
      kept.insert(folded.text());
      readings.append(std::move(folded));
    }
  };
  const LineReading plain = LineReading(line).normalised();
  keep(plain);
  // A layer that decodes nothing ends the layers.
  const LineReading once = plain.unescaped().normalised();
  if (once.text() == plain.text()) return readings;
  keep(once);
  const LineReading twice = once.unescaped().normalised();
  if (twice.text() == once.text()) return readings;
  keep(twice);
  // Deeper layers, all at once: what two layers leave encoded is read as every layer reads it.
  keep(plain.fullyUnescaped());
  return readings;
}
