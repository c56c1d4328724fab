#pragma once

#include "chat/render/CodeHighlighter.h"
#include "chat/render/MarkdownPrepared.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

struct MarkdownTheme;

// Every chat text on screen is prepared once and then served from here: a bounded cache
// (first in, first out) keyed by the text, the appearance it was drawn in and its text colour, so
// switching between light and dark never shows a rendering in the other look's colours, and a
// thinking text drawn in grey never shows an answer's black.
//
// It is bounded by the number of texts and by their characters: a rendering laid out holds about
// 30 bytes a character, one parsed as a document (tables, code) about 70, as its syntax tree stays
// with it, so such a text counts twice. By count alone, 300 long replies held 50 MB and more, and
// kept it after their conversation was left.
class MarkdownRenderCache {
 public:
  // About two dozen long replies; a view that shows a text keeps its own rendering meanwhile.
  static constexpr qsizetype defaultCharacterBudget = 128 * 1024;

  explicit MarkdownRenderCache(qsizetype capacity = 300,
                               qsizetype characterBudget = defaultCharacterBudget);

  // The app's cache, installed by the app at start-up.
  static MarkdownRenderCache& shared();

  // The prepared rendering of `text` in `theme`, from the cache or built on a miss. A hit does
  // not refresh the entry's age. A text that alone outweighs the budget is built and not kept.
  // Main thread (the document is a Qt text document).
  MarkdownPrepared prepared(const QString& text, const MarkdownTheme& theme);

  // The prepared rendering without the cache.
  static MarkdownPrepared build(const QString& text, const MarkdownTheme& theme,
                                CodeHighlighter& highlighter);

  // The segments of a text holding inline images outside tables, or nothing.
  static std::optional<QList<ChatTextSegment>> imageSegments(const QString& text);

  qsizetype count() const;
  bool contains(const QString& text, const MarkdownTheme& theme) const;
  CodeHighlighter& highlighter() { return highlighter_; }

 private:
  struct Key {
    QString text;
    bool isDark = false;
    QRgb textColour = 0;
    friend bool operator==(const Key&, const Key&) = default;
    friend size_t qHash(const Key& key, size_t seed = 0) {
      return qHash(key.text, seed) ^ size_t(key.isDark) ^ (size_t(key.textColour) << 1);
    }
  };

  // What an entry counts for against the character budget.
  static qsizetype weightOf(const QString& text, const MarkdownPrepared& prepared);

  const qsizetype capacity_;
  const qsizetype characterBudget_;
  CodeHighlighter highlighter_;
  mutable std::mutex mutex_;
  QHash<Key, MarkdownPrepared> entries_;
  QList<Key> order_;
  qsizetype heldCharacters_ = 0;
};
