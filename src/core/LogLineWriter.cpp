#include "core/LogLineWriter.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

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

// Writes `text` escaped, without quotation marks, at `p`; returns the end or nullptr when the
// text holds a lone surrogate. `p` must have room for 6 bytes per UTF-16 unit.
char* writeEscaped(char* p, QStringView text) {
  const char16_t* s = text.utf16();
  const char16_t* const end = s + text.size();
  while (s < end) {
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
  }
  return p;
}

void appendStringOrEmpty(QByteArray& out, QStringView text) {
  if (!LogLineWriter::appendString(out, text)) out.append("\"\"");
}

bool appendMember(QByteArray& out, QStringView key, QStringView value) {
  if (!LogLineWriter::appendString(out, key)) return false;
  out.append(':');
  return LogLineWriter::appendString(out, value);
}

// Writes the members of `context` and `overrides` in ascending key order; on an equal key
// only the override. False, with `out` unchanged, when a key or value cannot be encoded.
bool appendExtra(QByteArray& out, const QMap<QString, QString>& context,
                 const QMap<QString, QString>& overrides) {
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
    if (!appendMember(out, member.key(), member.value())) {
      out.truncate(start);
      return false;
    }
  }
  out.append('}');
  return true;
}

}  // namespace

bool LogLineWriter::appendString(QByteArray& out, QStringView text) {
  const qsizetype start = out.size();
  out.resize(start + 2 + text.size() * 6);
  char* const begin = out.data() + start;
  char* p = begin;
  *p++ = '"';
  p = writeEscaped(p, text);
  if (!p) {
    out.truncate(start);
    return false;
  }
  *p++ = '"';
  out.truncate(start + (p - begin));
  return true;
}

QByteArray LogLineWriter::line(QStringView level, QStringView tag, QStringView message,
                               qint64 timestamp, const QMap<QString, QString>& extra) {
  return line(level, tag, message, timestamp, extra, {});
}

QByteArray LogLineWriter::line(QStringView level, QStringView tag, QStringView message,
                               qint64 timestamp, const QMap<QString, QString>& context,
                               const QMap<QString, QString>& overrides) {
  QByteArray out;
  out.reserve(160 + (tag.size() + message.size()) * 3 + (context.size() + overrides.size()) * 64);
  out.append("{\"level\":");
  appendStringOrEmpty(out, level);
  out.append(",\"tag\":");
  appendStringOrEmpty(out, tag);
  out.append(",\"message\":");
  appendStringOrEmpty(out, message);
  out.append(",\"timestamp\":");
  out.append(QByteArray::number(timestamp));
  if (!context.isEmpty() || !overrides.isEmpty()) appendExtra(out, context, overrides);
  out.append("}\n");
  return out;
}
