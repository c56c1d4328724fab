#include "core/LogLineWriter.h"

#include <QList>

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// The most bytes one character is written as: `\u00XX`, or four UTF-8 bytes for two units.
constexpr qsizetype kMaxCharacterBytes = 6;
constexpr qsizetype kNoLimit = std::numeric_limits<qsizetype>::max();

// The marker after a cut value: "…[截断 N 字节]".
constexpr char kCutOpen[] = "…[截断 ";
constexpr char kCutClose[] = " 字节]";
constexpr qsizetype kMaxCutDigits = std::numeric_limits<qsizetype>::digits10 + 1;
constexpr qsizetype kMaxMarkerBytes = sizeof(kCutOpen) - 1 + kMaxCutDigits + sizeof(kCutClose) - 1;

qsizetype markerSize(qsizetype cutBytes) {
  char digits[kMaxCutDigits];
  const qsizetype count = std::to_chars(digits, digits + kMaxCutDigits, cutBytes).ptr - digits;
  return qsizetype(sizeof(kCutOpen) - 1) + count + qsizetype(sizeof(kCutClose) - 1);
}

char* writeMarker(char* p, qsizetype cutBytes) {
  p = std::copy_n(kCutOpen, sizeof(kCutOpen) - 1, p);
  p = std::to_chars(p, p + kMaxCutDigits, cutBytes).ptr;
  return std::copy_n(kCutClose, sizeof(kCutClose) - 1, p);
}

// The letter of the two-character escape of an ASCII character, or 0 when it has none.
char shortEscape(char16_t c) {
  switch (c) {
    case u'"':
      return '"';
    case u'\\':
      return '\\';
    case u'/':
      return '/';
    case u'\n':
      return 'n';
    case u'\r':
      return 'r';
    case u'\t':
      return 't';
    case u'\b':
      return 'b';
    case u'\f':
      return 'f';
    default:
      return 0;
  }
}

char* writeUnicodeEscape(char* p, char16_t c) {
  *p++ = '\\';
  *p++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4) *p++ = kHexDigits[(c >> shift) & 0xF];
  return p;
}

// Writes the character at `s` escaped at `p` and moves `s` past it (two units for a surrogate
// pair); returns the end, or nullptr for a lone surrogate.
char* writeCharacter(char* p, const char16_t*& s, const char16_t* end) {
  const char16_t c = *s++;
  if (c < 0x80) {
    if (const char letter = shortEscape(c)) {
      *p++ = '\\';
      *p++ = letter;
    } else if (c < 0x20) {
      p = writeUnicodeEscape(p, c);
    } else {
      *p++ = char(c);
    }
  } else if (c < 0x800) {
    *p++ = char(0xC0 | (c >> 6));
    *p++ = char(0x80 | (c & 0x3F));
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    if (c >= 0xDC00 || s == end || *s < 0xDC00 || *s > 0xDFFF) return nullptr;
    const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*s++) - 0xDC00);
    *p++ = char(0xF0 | (u >> 18));
    *p++ = char(0x80 | ((u >> 12) & 0x3F));
    *p++ = char(0x80 | ((u >> 6) & 0x3F));
    *p++ = char(0x80 | (u & 0x3F));
  } else if (c == 0x2028 || c == 0x2029) {
    // Valid JSON unescaped, but line breaks to some viewers.
    p = writeUnicodeEscape(p, c);
  } else {
    *p++ = char(0xE0 | (c >> 12));
    *p++ = char(0x80 | ((c >> 6) & 0x3F));
    *p++ = char(0x80 | (c & 0x3F));
  }
  return p;
}

struct Escaped {
  char* end;        // nullptr when the text holds a lone surrogate
  qsizetype units;  // the UTF-16 units written
};

// Writes `text` escaped, without quotation marks, at `p`, stopping before the first character
// that would end past `limit`. `p` must have room for `limit` plus one character.
Escaped writeEscaped(char* p, QStringView text, const char* limit) {
  const char16_t* const begin = text.utf16();
  const char16_t* const end = begin + text.size();
  const char16_t* s = begin;
  while (s < end) {
    const char16_t* const at = s;
    char* const next = writeCharacter(p, s, end);
    if (!next) return {nullptr, 0};
    if (next > limit) return {p, at - begin};
    p = next;
  }
  return {p, text.size()};
}

// The size of `text` escaped, without quotation marks; -1 when it holds a lone surrogate.
qsizetype escapedSize(QStringView text) {
  char scratch[kMaxCharacterBytes];
  const char16_t* s = text.utf16();
  const char16_t* const end = s + text.size();
  qsizetype size = 0;
  while (s < end) {
    const char* const next = writeCharacter(scratch, s, end);
    if (!next) return -1;
    size += next - scratch;
  }
  return size;
}

// The UTF-8 size of `text`; -1 when it holds a lone surrogate.
qsizetype utf8Size(QStringView text) {
  qsizetype size = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80) {
      size += 1;
    } else if (c < 0x800) {
      size += 2;
    } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      size += 4;
      ++i;
    } else if (QChar::isSurrogate(c)) {
      return -1;
    } else {
      size += 3;
    }
  }
  return size;
}

// Appends `text` as a JSON string whose escaped content is at most `limit` bytes, the marker
// after it when it was cut; false, with `out` unchanged, when `text` holds a lone surrogate.
bool appendLimitedString(QByteArray& out, QStringView text, qsizetype limit) {
  const qsizetype start = out.size();
  const qsizetype room = std::min(text.size() * kMaxCharacterBytes, limit);
  out.resize(start + 2 + room + kMaxCharacterBytes + kMaxMarkerBytes);
  char* const begin = out.data() + start;
  char* p = begin;
  *p++ = '"';
  const Escaped escaped = writeEscaped(p, text, p + room);
  const qsizetype cutBytes =
      escaped.end && escaped.units < text.size() ? utf8Size(text.sliced(escaped.units)) : 0;
  if (!escaped.end || cutBytes < 0) {
    out.truncate(start);
    return false;
  }
  p = escaped.end;
  if (escaped.units < text.size()) p = writeMarker(p, cutBytes);
  *p++ = '"';
  out.truncate(start + (p - begin));
  return true;
}

void appendStringOrEmpty(QByteArray& out, QStringView text, qsizetype limit) {
  if (!appendLimitedString(out, text, limit)) out.append("\"\"");
}

bool appendMember(QByteArray& out, QStringView key, QStringView value, qsizetype limit) {
  if (!LogLineWriter::appendString(out, key)) return false;
  out.append(':');
  return appendLimitedString(out, value, limit);
}

// Writes the members of `context` and `overrides` in ascending key order; on an equal key
// only the override. False, with `out` unchanged, when a key or value cannot be encoded.
bool appendExtra(QByteArray& out, const QMap<QString, QString>& context,
                 const QMap<QString, QString>& overrides, qsizetype limit) {
  const qsizetype start = out.size();
  out.append(",\"extra\":{");
  auto c = context.cbegin();
  auto o = overrides.cbegin();
  bool first = true;
  while (c != context.cend() || o != overrides.cend()) {
    auto member = o;
    if (o == overrides.cend() || (c != context.cend() && c.key() < o.key())) {
      member = c++;
    } else {
      if (c != context.cend() && c.key() == o.key()) ++c;
      ++o;
    }
    if (!first) out.append(',');
    first = false;
    if (!appendMember(out, member.key(), member.value(), limit)) {
      out.truncate(start);
      return false;
    }
  }
  out.append('}');
  return true;
}

// The line with every string value cut to `limit` escaped bytes.
QByteArray composeLine(QStringView level, QStringView tag, QStringView message, qint64 timestamp,
                       const QMap<QString, QString>& context,
                       const QMap<QString, QString>& overrides, qsizetype limit) {
  QByteArray out;
  out.reserve(160 + (tag.size() + message.size()) * 3 + (context.size() + overrides.size()) * 64);
  out.append("{\"level\":");
  appendStringOrEmpty(out, level, kNoLimit);
  out.append(",\"tag\":");
  appendStringOrEmpty(out, tag, limit);
  out.append(",\"message\":");
  appendStringOrEmpty(out, message, limit);
  out.append(",\"timestamp\":");
  out.append(QByteArray::number(timestamp));
  if (!context.isEmpty() || !overrides.isEmpty()) appendExtra(out, context, overrides, limit);
  out.append("}\n");
  return out;
}

QMap<QString, QString> withEmptyValues(QMap<QString, QString> map) {
  for (QString& value : map) value.clear();
  return map;
}

// The length that the string values of a line are cut to so that it fits in maxLineBytes, as
// long as its other parts leave room; kNoLimit when it fits whole.
qsizetype valueLimit(QStringView level, QStringView tag, QStringView message, qint64 timestamp,
                     const QMap<QString, QString>& context,
                     const QMap<QString, QString>& overrides) {
  // Every line but the odd huge one fits by a rough count: at most six bytes per UTF-16 unit,
  // six of punctuation per extra member and 128 for the rest.
  qsizetype units = level.size() + tag.size() + message.size();
  for (const QMap<QString, QString>* map : {&context, &overrides})
    for (auto it = map->cbegin(); it != map->cend(); ++it)
      units += it.key().size() + it.value().size();
  if (units * kMaxCharacterBytes + (context.size() + overrides.size()) * 6 + 128 <=
      LogLineWriter::maxLineBytes)
    return kNoLimit;

  // The line without its values, and the escaped size of each value; one that cannot be
  // encoded is written as "" or leaves `extra` out, so it counts as empty.
  const qsizetype fixed = composeLine(level, {}, {}, timestamp, withEmptyValues(context),
                                      withEmptyValues(overrides), kNoLimit)
                              .size();
  QList<qsizetype> sizes{escapedSize(tag), escapedSize(message)};
  for (auto it = context.cbegin(); it != context.cend(); ++it)
    if (!overrides.contains(it.key())) sizes.append(escapedSize(it.value()));
  for (const QString& value : overrides) sizes.append(escapedSize(value));
  const qsizetype budget = LogLineWriter::maxLineBytes - fixed;
  const auto lineSizeAt = [&sizes](qsizetype limit) {
    qsizetype total = 0;
    for (const qsizetype size : sizes)
      total += size <= limit ? std::max<qsizetype>(size, 0) : limit + markerSize(size);
    return total;
  };
  const qsizetype longest = *std::max_element(sizes.cbegin(), sizes.cend());
  if (lineSizeAt(longest) <= budget) return kNoLimit;
  // A limit that fits, found by halving the range; 0 when none does (keys alone past the cap).
  qsizetype fits = 0;
  qsizetype tooLong = longest;
  while (tooLong - fits > 1) {
    const qsizetype middle = fits + (tooLong - fits) / 2;
    if (lineSizeAt(middle) <= budget)
      fits = middle;
    else
      tooLong = middle;
  }
  return fits;
}

}  // namespace

bool LogLineWriter::appendString(QByteArray& out, QStringView text) {
  return appendLimitedString(out, text, kNoLimit);
}

QByteArray LogLineWriter::line(QStringView level, QStringView tag, QStringView message,
                               qint64 timestamp, const QMap<QString, QString>& extra) {
  return line(level, tag, message, timestamp, extra, {});
}

QByteArray LogLineWriter::line(QStringView level, QStringView tag, QStringView message,
                               qint64 timestamp, const QMap<QString, QString>& context,
                               const QMap<QString, QString>& overrides) {
  return composeLine(level, tag, message, timestamp, context, overrides,
                     valueLimit(level, tag, message, timestamp, context, overrides));
}
