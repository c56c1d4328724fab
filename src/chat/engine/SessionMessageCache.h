#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/engine/ThinkingStep.h"

#include <QHash>
#include <QList>
#include <QString>

class WebSocketChatService;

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
  friend class SessionCacheDesk;

  // The session as the user left it, saved at `savedAt`.
  void keep(const QString& sessionId, const Messages& messages, const Steps& steps,
            qint64 savedAt) {
    messages_.insert(sessionId, messages);
    steps_.insert(sessionId, steps);
    savedAt_.insert(sessionId, savedAt);
  }
  // The session's messages alone (a stream filling them, a list read from disk).
  void keepMessages(const QString& sessionId, const Messages& messages) {
    messages_.insert(sessionId, messages);
  }
  // The session's kept messages to edit in place; null when none are kept.
  Messages* findMessages(const QString& sessionId);
  // The session's entry (messages, steps, save time) goes; whether it held messages.
  bool forget(const QString& sessionId);
  void keepBackgroundSteps(const QString& sessionId, const Steps& steps) {
    backgroundSteps_.insert(sessionId, steps);
  }
  void dropBackgroundSteps(const QString& sessionId) { backgroundSteps_.remove(sessionId); }
  // Every session's entry and background steps go (a reset).
  void clear();

  QHash<QString, Messages> messages_;
  QHash<QString, Steps> steps_;
  QHash<QString, qint64> savedAt_;
  QHash<QString, Steps> backgroundSteps_;
};
