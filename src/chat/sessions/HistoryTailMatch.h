#pragma once

#include <optional>

#include "chat/engine/ChatMessage.h"

#include <QList>

// What laying the shown messages over a fetched newest page tells the merge: the page's
// messages that nothing shown stands for, the shown messages that duplicate another shown
// message's server form, and how many shown messages were paired by position or text rather
// than by id (the trace's "optimistic" count). The chat engine's tail reconciler decides it.
struct HistoryTailMatch {
  QList<qsizetype> newServerIndices;             // ascending
  QList<qsizetype> dropLocalIndices;             // ascending
  QList<std::optional<qsizetype>> localMatches;  // the page index each shown message stands for
  qsizetype pairedCount = 0;

  static HistoryTailMatch of(const QList<ChatMessage>& shown, const QList<ChatMessage>& page);
};
