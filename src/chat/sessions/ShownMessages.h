#pragma once

#include "chat/engine/ChatMessage.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The chat engine's shown session and messages as the history's units reach them; the
// conversation service wires them to the engine, a test to a plain list. Main thread only.
struct ShownMessages {
  std::function<std::optional<QString>()> currentSessionId;
  std::function<QList<ChatMessage>()> messages;
  std::function<void(const QList<ChatMessage>&)> setMessages;
};
