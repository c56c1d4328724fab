#pragma once

#include <QString>

#include <functional>
#include <optional>

// What side-panel pieces ask of the chat engine, which sits above them: the app hands in the
// engine's parts. Empty functions count as no session and send nothing.
struct SidePanelChat {
  std::function<std::optional<QString>()> currentSessionId;
  std::function<bool(const QString& sessionId)> isSessionBusy;
  std::function<bool(const QString& sessionId)> isLocalAgentSession;
  // A user turn without attachments into the current session, to its local or server agent.
  std::function<void(const QString& text)> sendToLocalAgent;
  std::function<void(const QString& text)> sendToServerAgent;
};
