#pragma once

#include <QString>

#include <optional>

// What side-panel pieces ask of the chat engine, which sits above them; the app hands in the
// engine.
class SidePanelChat {
 public:
  virtual ~SidePanelChat() = default;
  virtual std::optional<QString> currentSessionId() = 0;
  virtual bool isSessionBusy(const QString& sessionId) = 0;
  virtual bool isLocalAgentSession(const QString& sessionId) = 0;
  // A user turn without attachments into the current session, to its local or server agent.
  virtual void sendToLocalAgent(const QString& text) = 0;
  virtual void sendToServerAgent(const QString& text) = 0;
};

// No chat: no session, so nothing is sent.
class NoSidePanelChat : public SidePanelChat {
 public:
  std::optional<QString> currentSessionId() override { return std::nullopt; }
  bool isSessionBusy(const QString&) override { return false; }
  bool isLocalAgentSession(const QString&) override { return false; }
  void sendToLocalAgent(const QString&) override {}
  void sendToServerAgent(const QString&) override {}
};
