#pragma once

#include "chat/engine/NativeFolderBinding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The local actions of the agent, as the chat engine's tool calls reach them: the engine's
// `localActions()` port, which the app binds to the local action server's dispatcher.
class LocalActionDispatcher {
 public:
  virtual ~LocalActionDispatcher() = default;

  // Runs `action` with `body` (the whole tool input) under `binding` and returns the reply
  // bytes, one JSON object. Called off the main thread; it may block until the action ends.
  virtual QByteArray dispatchAction(const QString& action, const QJsonObject& body,
                                    const NativeFolderBinding& binding) = 0;
};

// Until the app binds the dispatcher, every action is one it does not know.
class NullLocalActionDispatcher : public LocalActionDispatcher {
 public:
  QByteArray dispatchAction(const QString& action, const QJsonObject& body,
                            const NativeFolderBinding& binding) override;
};
