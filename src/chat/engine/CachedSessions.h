#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/engine/ThinkingStep.h"

#include <QList>
#include <QString>

// What the engine keeps in memory of a session that is not shown (SessionMessageCache), one
// session at a time: its messages and the steps of its live stream.
class CachedSessions {
 public:
  // The session's kept messages; empty when none are kept.
  virtual QList<ChatMessage> cachedMessages(const QString& sessionId) const = 0;
  // The session's kept messages to edit in place; null when none are kept.
  virtual QList<ChatMessage>* cachedMessagesToEdit(const QString& sessionId) = 0;
  virtual void keepCachedMessages(const QString& sessionId, const QList<ChatMessage>& messages) = 0;
  // The steps of the session's live stream while it is not shown; empty when there are none.
  virtual QList<ThinkingStep> backgroundSteps(const QString& sessionId) const = 0;
  virtual void keepBackgroundSteps(const QString& sessionId, const QList<ThinkingStep>& steps) = 0;
  virtual void dropBackgroundSteps(const QString& sessionId) = 0;

 protected:
  ~CachedSessions() = default;
};
