#pragma once

#include "chat/render/MarkdownAttributedText.h"

#include <QHash>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

// The colouring of fenced code: a small tokenizer over a table of language families, and a
// cache of coloured blocks, so re-rendering a message re-colours its code without tokenizing.
// Colours are roles (comment, string, number, keyword) that the theme resolves, so one entry
// serves both appearances. Safe on any thread.
class CodeHighlighter {
 public:
  explicit CodeHighlighter(qsizetype capacity = 120) : capacity_(capacity) {}

  // The coloured code, from the cache or tokenized; the oldest insertion leaves first.
  MarkdownAttributedText highlighted(const QString& code, const std::optional<QString>& language);

  // The coloured code, without the cache.
  static MarkdownAttributedText tokenize(QStringView code, const QString& language);

  // The header text: the label trimmed, or "代码" when there is none.
  static QString languageLabel(const std::optional<QString>& language);

  qsizetype cachedCount() const;
  bool isCached(const QString& code, const std::optional<QString>& language) const;

 private:
  static QString keyFor(const QString& code, const std::optional<QString>& language);

  const qsizetype capacity_;
  mutable std::mutex mutex_;
  QHash<QString, MarkdownAttributedText> entries_;
  QList<QString> order_;
};
