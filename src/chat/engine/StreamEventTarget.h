#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/engine/StreamAssembly.h"

#include <QList>
#include <QString>

#include <optional>

// What one stream event works on: the session's message and step lists (the shown ones, or
// copies of a background session's caches that are stored back afterwards), the session's
// assembly, and where the reply's message sits in the list (none when it is not there).
struct StreamEventTarget {
  QString msgId;
  QString sessionId;
  bool isCurrent = false;
  QList<ChatMessage>& messages;
  QList<ThinkingStep>& steps;
  StreamAssembly& assembly;
  std::optional<qsizetype> index;

  bool found() const { return index.has_value(); }
  // The reply's message; only when found(). A write detaches the shown list from the engine's
  // copy, which copies every message: a step that only reads takes readMessage().
  ChatMessage& message() { return messages[*index]; }
  const ChatMessage& readMessage() const { return messages.at(*index); }
};
