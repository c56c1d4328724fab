#pragma once

#include "chat/engine/ActionCardData.h"
#include "chat/engine/ChatMessage.h"
#include "chat/engine/ThinkingStep.h"
#include "chat/engine/WSConnectionState.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The shown session's writes. The engine is their one writer: its parts write through here, and
// every write notifies the views.
class ShownSessionWrites {
 public:
  virtual void setMessages(const QList<ChatMessage>& messages) = 0;
  virtual void setCurrentThinkingSteps(const QList<ThinkingStep>& steps) = 0;
  virtual void setCurrentSessionId(const std::optional<QString>& sessionId) = 0;
  virtual void setContextWarning(const std::optional<QString>& warning) = 0;
  virtual void setConnectionState(const WSConnectionState& state) = 0;
  virtual void setSessionInputTokens(int tokens) = 0;
  virtual void setSessionOutputTokens(int tokens) = 0;
  virtual void setPendingActionCards(const QMap<QString, ActionCardData>& cards) = 0;
  // Publishes `streamingSessionIds` from the live rounds and `isPending` for the shown session.
  virtual void syncStreamingState() = 0;
  // The shown session changes (or is about to): republishes the streaming flags and drops the
  // context notice when the session differs from the shown one.
  virtual void noteSessionSwitch(const std::optional<QString>& sessionId) = 0;

 protected:
  ~ShownSessionWrites() = default;
};
