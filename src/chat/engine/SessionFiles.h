#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/engine/ThinkingStep.h"

#include <QList>
#include <QString>

// The session caches' files as a finished reply writes them (SessionCacheDesk::writeMessagesFile
// and writeSteps).
class SessionFiles {
 public:
  virtual void writeSessionMessagesFile(const QList<ChatMessage>& messages,
                                        const QString& sessionId) = 0;
  virtual void saveThinkingSteps(const QList<ThinkingStep>& steps, const QString& msgId,
                                 const QString& sessionId) = 0;

 protected:
  ~SessionFiles() = default;
};
