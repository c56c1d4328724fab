#pragma once

#include "chat/engine/ChatMessage.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// What the merge of a history page reads of the chat engine at the moment the page lands.
struct HistoryMergeInput {
  std::optional<QString> currentSessionId;
  QList<ChatMessage> messages;
  QSet<QString> streamingSessionIds;
  bool hasMoreMessages = false;
  // The list the session caches put on screen when the session was opened; equal to
  // `messages` while nothing was added since.
  QList<ChatMessage> restoredFromCache;
};
