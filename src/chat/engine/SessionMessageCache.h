#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/engine/ThinkingStep.h"

#include <QHash>
#include <QList>
#include <QString>

class WebSocketChatService;
struct EngineTestSeam;

// What the engine keeps in memory of the sessions not shown: their messages and steps as the
// user left them, when they were saved, and the steps of a background stream as they come. Its
// files are SessionCacheStore's. Only the engine changes it; everyone else reads. Main thread.
class SessionMessageCache {
 public:
  using Messages = QList<ChatMessage>;
  using Steps = QList<ThinkingStep>;

  // By session id.
  const QHash<QString, Messages>& messages() const { return messages_; }
  const QHash<QString, Steps>& steps() const { return steps_; }
  const QHash<QString, qint64>& savedAt() const { return savedAt_; }  // ms since the epoch
  // The steps of a session's live stream while that session is not shown.
  const QHash<QString, Steps>& backgroundSteps() const { return backgroundSteps_; }

 private:
  friend class WebSocketChatService;
  friend struct EngineTestSeam;

  QHash<QString, Messages> messages_;
  QHash<QString, Steps> steps_;
  QHash<QString, qint64> savedAt_;
  QHash<QString, Steps> backgroundSteps_;
};
