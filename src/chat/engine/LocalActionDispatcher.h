#pragma once

#include "chat/engine/NativeFolderBinding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The local actions of the agent, as the chat engine's tool calls reach them. The local action
// server registers its dispatcher at start-up; until it does, this base answers every action
// as one it does not know.
class LocalActionDispatcher {
 public:
  virtual ~LocalActionDispatcher() = default;

  // Runs `action` with `body` (the whole tool input) under `binding` and returns the reply
  // bytes, one JSON object. Called off the main thread; it may block until the action ends.
  virtual QByteArray dispatchAction(const QString& action, const QJsonObject& body,
                                    const NativeFolderBinding& binding);
};
