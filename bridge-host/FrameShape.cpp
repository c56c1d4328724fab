#include "FrameShape.h"

#include <cstdint>
#include <vector>

namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

  bool atEnd() const { return p_ == end_; }
  unsigned char peek() const { return *p_; }
  void skip() { ++p_; }

  void whitespace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool take(unsigned char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size()) return false;
    for (char c : word) {
      if (*p_++ != static_cast<unsigned char>(c)) return false;
    }
    return true;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  bool number() {
    take('-');
    if (take('0')) {
    } else if (p_ < end_ && *p_ >= '1' && *p_ <= '9') {
      digits();
    } else {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  // A string at its opening quote; `raw` is its text between the quotes as written.
  bool string(std::string_view& raw, bool& escaped) {
    if (!take('"')) return false;
    const unsigned char* start = p_;
    escaped = false;
    while (p_ < end_) {
      const unsigned char c = *p_;
      if (c == '"') {
        raw = std::string_view(reinterpret_cast<const char*>(start),
                               static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        escaped = true;
        ++p_;
        if (!escape()) return false;
      } else if (c < 0x80) {
        ++p_;
      } else if (!utf8()) {
        return false;
      }
    }
    return false;
  }

 private:
  bool digits() {
    const unsigned char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != start;
  }

  bool hex4(std::uint32_t& value) {
    if (end_ - p_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned char c = *p_++;
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        value |= c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        value |= c - 'A' + 10;
      } else {
        return false;
      }
    }
    return true;
  }

  // After a backslash; a \u escape of a surrogate must form a pair.
  bool escape() {
    if (p_ == end_) return false;
    const unsigned char c = *p_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return true;
      case 'u': {
        std::uint32_t unit = 0;
        if (!hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit < 0xD800 || unit > 0xDBFF) return true;
        std::uint32_t low = 0;
        return take('\\') && take('u') && hex4(low) && low >= 0xDC00 && low <= 0xDFFF;
      }
      default:
        return false;
    }
  }

  bool continuation(unsigned char low, unsigned char high) {
    if (p_ == end_ || *p_ < low || *p_ > high) return false;
    ++p_;
    return true;
  }

  // One multi-byte UTF-8 sequence, well-formed as Unicode defines it.
  bool utf8() {
    const unsigned char c = *p_++;
    if (c >= 0xC2 && c <= 0xDF) return continuation(0x80, 0xBF);
    if (c == 0xE0) return continuation(0xA0, 0xBF) && continuation(0x80, 0xBF);
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
      return continuation(0x80, 0xBF) && continuation(0x80, 0xBF);
    if (c == 0xED) return continuation(0x80, 0x9F) && continuation(0x80, 0xBF);
    if (c == 0xF0)
      return continuation(0x90, 0xBF) && continuation(0x80, 0xBF) && continuation(0x80, 0xBF);
    if (c >= 0xF1 && c <= 0xF3)
      return continuation(0x80, 0xBF) && continuation(0x80, 0xBF) && continuation(0x80, 0xBF);
    if (c == 0xF4)
      return continuation(0x80, 0x8F) && continuation(0x80, 0xBF) && continuation(0x80, 0xBF);
    return false;
  }

  const unsigned char* p_;
  const unsigned char* end_;
};

}  // namespace

FrameShape frameShape(std::string_view body) {
  Scanner in(body);
  in.whitespace();
  if (!in.take('{')) return {};

  enum class Next { keyOrEnd, key, valueOrEnd, value, afterValue };
  // Open containers, innermost last: true for an object.
  std::vector<bool> open{true};
  Next next = Next::keyOrEnd;
  bool typeKey = false;    // the value being read is the top level's "type"
  bool undecided = false;  // a top-level key or the type is written with escapes
  bool chunk = false;      // the last top-level "type" read is "result_chunk"

  for (;;) {
    in.whitespace();
    if (next == Next::afterValue) {
      if (open.empty())
        return in.atEnd() ? FrameShape{undecided ? FrameShape::Kind::undecided
                                       : chunk   ? FrameShape::Kind::chunk
                                                 : FrameShape::Kind::object}
                          : FrameShape{};
      if (in.take(',')) {
        next = open.back() ? Next::key : Next::value;
      } else if (open.back() ? in.take('}') : in.take(']')) {
        open.pop_back();
      } else {
        return {};
      }
      continue;
    }
    if (next == Next::keyOrEnd || next == Next::key) {
      if (next == Next::keyOrEnd && in.take('}')) {
        open.pop_back();
        next = Next::afterValue;
        continue;
      }
      std::string_view key;
      bool escaped = false;
      if (!in.string(key, escaped)) return {};
      if (open.size() == 1) {
        typeKey = !escaped && key == "type";
        undecided = undecided || escaped;
      }
      in.whitespace();
      if (!in.take(':')) return {};
      next = Next::value;
      continue;
    }
    if (next == Next::valueOrEnd && in.take(']')) {
      open.pop_back();
      next = Next::afterValue;
      continue;
    }
    // A value.
    if (in.atEnd()) return {};
    const bool isType = typeKey && open.size() == 1;
    typeKey = false;
    if (isType) chunk = false;
    switch (in.peek()) {
      case '{':
        in.skip();
        open.push_back(true);
        next = Next::keyOrEnd;
        continue;
      case '[':
        in.skip();
        open.push_back(false);
        next = Next::valueOrEnd;
        continue;
      case '"': {
        std::string_view text;
        bool escaped = false;
        if (!in.string(text, escaped)) return {};
        if (isType) {
          chunk = !escaped && text == "result_chunk";
          undecided = undecided || escaped;
        }
        break;
      }
      case 't':
        if (!in.literal("true")) return {};
        break;
      case 'f':
        if (!in.literal("false")) return {};
        break;
      case 'n':
        if (!in.literal("null")) return {};
        break;
      default:
        if (!in.number()) return {};
    }
    next = Next::afterValue;
  }
}
