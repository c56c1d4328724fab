#pragma once

#include "web/host/SidePanelChat.h"

#include <functional>
#include <memory>
#include <optional>

// The chat engine's answers a side-panel test sets, named like the calls; an unset one answers
// like `NoSidePanelChat`. `make` hands the answers in as the chat the bridge or store takes.
struct FakeSidePanelChat {
  std::function<std::optional<QString>()> currentSessionId;
  std::function<bool(const QString& sessionId)> isSessionBusy;
  std::function<bool(const QString& sessionId)> isLocalAgentSession;
  std::function<void(const QString& text)> sendToLocalAgent;
  std::function<void(const QString& text)> sendToServerAgent;

  static std::shared_ptr<SidePanelChat> make(FakeSidePanelChat answers) {
    return std::make_shared<Adapter>(std::move(answers));
  }

 private:
  struct Adapter : SidePanelChat {
    explicit Adapter(FakeSidePanelChat given)
        : answers(std::make_shared<FakeSidePanelChat>(std::move(given))) {}
    std::optional<QString> currentSessionId() override {
      return answers->currentSessionId ? answers->currentSessionId() : std::nullopt;
    }
    bool isSessionBusy(const QString& id) override {
      return answers->isSessionBusy && answers->isSessionBusy(id);
    }
    bool isLocalAgentSession(const QString& id) override {
      return answers->isLocalAgentSession && answers->isLocalAgentSession(id);
    }
    void sendToLocalAgent(const QString& text) override {
      if (answers->sendToLocalAgent) answers->sendToLocalAgent(text);
    }
    void sendToServerAgent(const QString& text) override {
      if (answers->sendToServerAgent) answers->sendToServerAgent(text);
    }
    std::shared_ptr<FakeSidePanelChat> answers;
  };
};
