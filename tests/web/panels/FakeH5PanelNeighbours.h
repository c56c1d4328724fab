#pragma once

#include "web/host/H5PanelWebView.h"

#include <functional>
#include <memory>
#include <optional>

// The answers of the H5 web views' neighbours a test sets, named like the calls; an unset one
// answers like the port's null object. `bindTo` binds the five ports of an environment to them.
struct FakeH5PanelNeighbours {
  std::function<void(const std::optional<PanelOwner>&)> closeReportTab;
  std::function<void(const PanelOwner&, const QUrl&, const QString& openerTabId)> openWebTab;
  std::function<void(const PanelOwner&, const QString& tabId, const QUrl&)> recordNavigation;
  std::function<std::optional<QString>(const QUrl&)> identityScript;
  std::function<void(const ScriptMessage&, const std::optional<PanelOwner>&, const QString& tabId,
                     SidePanelKind kind)>
      bridgeReceive;
  std::function<void()> clearPreviewPanel;
  std::function<void(const QString& sessionId)> forgetPreviewPanel;
  std::function<void(std::function<void(bool created)>)> createConversation;
  std::function<void()> keepDraftThroughSessionChange;
  std::function<void(const QString&, BubbleColor, double)> showBubble;
  std::function<void(const QUrl&)> routeAppLink;
  std::function<void()> fetchMenuIfNeeded;

  static void bindTo(H5PanelEnvironment& env, FakeH5PanelNeighbours answers) {
    const auto adapter = std::make_shared<Adapter>(std::move(answers));
    env.tabs.bind(adapter);
    env.pageBridge.bind(adapter);
    env.appState.bind(adapter);
    env.sessions.bind(adapter);
    env.links.bind(adapter);
  }

 private:
  struct Adapter : H5PanelTabs, H5PanelPageBridge, H5PanelAppState, H5PanelSessions, H5PanelLinks {
    explicit Adapter(FakeH5PanelNeighbours given)
        : answers(std::make_shared<FakeH5PanelNeighbours>(std::move(given))) {}
    void closeReportTab(const std::optional<PanelOwner>& owner) override {
      if (answers->closeReportTab) answers->closeReportTab(owner);
    }
    void openWebTab(const PanelOwner& owner, const QUrl& url, const QString& opener) override {
      if (answers->openWebTab) answers->openWebTab(owner, url, opener);
    }
    void recordNavigation(const PanelOwner& owner, const QString& tabId, const QUrl& url) override {
      if (answers->recordNavigation) answers->recordNavigation(owner, tabId, url);
    }
    std::optional<QString> identityScript(const QUrl& page) override {
      return answers->identityScript ? answers->identityScript(page) : std::nullopt;
    }
    void bridgeReceive(const ScriptMessage& message, const std::optional<PanelOwner>& owner,
                       const QString& tabId, SidePanelKind kind) override {
      if (answers->bridgeReceive) answers->bridgeReceive(message, owner, tabId, kind);
    }
    void clearPreviewPanel() override {
      if (answers->clearPreviewPanel) answers->clearPreviewPanel();
    }
    void keepDraftThroughSessionChange() override {
      if (answers->keepDraftThroughSessionChange) answers->keepDraftThroughSessionChange();
    }
    void showBubble(const QString& text, BubbleColor color, double seconds) override {
      if (answers->showBubble) answers->showBubble(text, color, seconds);
    }
    void fetchMenuIfNeeded() override {
      if (answers->fetchMenuIfNeeded) answers->fetchMenuIfNeeded();
    }
    void forgetPreviewPanel(const QString& sessionId) override {
      if (answers->forgetPreviewPanel) answers->forgetPreviewPanel(sessionId);
    }
    void createConversation(std::function<void(bool)> done) override {
      if (answers->createConversation)
        answers->createConversation(std::move(done));
      else
        done(false);
    }
    void routeAppLink(const QUrl& link) override {
      if (answers->routeAppLink) answers->routeAppLink(link);
    }
    std::shared_ptr<FakeH5PanelNeighbours> answers;
  };
};
