#include "chat/render/MarkdownFontMetrics.h"

#include <memory>
#include <mutex>

MarkdownFontMetrics& MarkdownFontMetrics::forFont(const QFont& font) {
  static std::mutex mutex;
  static QHash<QString, std::shared_ptr<MarkdownFontMetrics>> table;
  const QString key = font.key();
  std::lock_guard lock(mutex);
  std::shared_ptr<MarkdownFontMetrics>& entry = table[key];
  if (!entry) entry = std::make_shared<MarkdownFontMetrics>(font);
  return *entry;
}

MarkdownFontMetrics::MarkdownFontMetrics(const QFont& font)
    : font_(font),
      metrics_(font),
      ascent_(metrics_.ascent()),
      descent_(metrics_.descent()),
      basic_(0x10000, -1.f) {}

qreal MarkdownFontMetrics::advance(QStringView text, qsizetype at) {
  const QChar c = text[at];
  if (c.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
    const char32_t code = QChar::surrogateToUcs4(c, text[at + 1]);
    const auto it = others_.constFind(code);
    if (it != others_.cend()) return *it;
    const float measured = float(metrics_.horizontalAdvance(text.sliced(at, 2).toString()));
    others_.insert(code, measured);
    return measured;
  }
  if (c.isLowSurrogate()) return 0;
  float& slot = basic_[c.unicode()];
  if (slot < 0) slot = float(metrics_.horizontalAdvance(c));
  return slot;
}
