#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/sessions/HistoryTraceLine.h"

#include <QList>

#include <optional>

// What the merge of a history page changes; an empty field stays as it is. The caller writes
// the fields in declaration order, starts the page's downloads and writes the trace.
struct HistoryMergeResult {
  std::optional<QList<ChatMessage>> messages;
  std::optional<int> currentMessagePage;
  std::optional<bool> isLoadingMessages;
  std::optional<bool> isLoadingMore;
  std::optional<bool> hasMoreMessages;
  // The session's newest page was read again: it no longer counts as interrupted.
  bool clearsInterruption = false;
  // The page's pending attachments are to be fetched (also when the merge itself was skipped).
  bool startsDownloads = false;
  QList<HistoryTraceLine> trace;
};
