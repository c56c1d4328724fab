#pragma once

#include "web/sidepanel/SidePanelBridge.h"

#include <functional>
#include <memory>
#include <optional>

// The answers of the page bridge's neighbours a test sets, named like the calls; an unset one
// answers like the port's null object. `bindTo` binds the four ports of a bridge to them.
struct FakeSidePanelBridgeNeighbours {
  std::function<void(const QString& message, BubbleColor color, double seconds)> showBubble;
  std::function<void(const QUrl& link)> routeLink;
  std::function<void(const PanelOwner& owner, const QString& tabId)> closeTab;
  std::function<void(const PanelOwner& owner, const QString& tabId, const QString& title)>
      setTabTitle;
  std::function<std::optional<SidePanelPooledPage>(const QString& tabId)> pooledPage;
  std::function<QList<SidePanelPooledPage>()> pooledPages;

  static void bindTo(SidePanelBridge& bridge, FakeSidePanelBridgeNeighbours answers) {
    const auto adapter = std::make_shared<Adapter>(std::move(answers));
    bridge.toasts().bind(adapter);
    bridge.links().bind(adapter);
    bridge.tabs().bind(adapter);
    bridge.pages().bind(adapter);
  }

 private:
  struct Adapter : SidePanelBridgeToasts,
                   SidePanelBridgeLinks,
                   SidePanelBridgeTabs,
                   SidePanelBridgePages {
    explicit Adapter(FakeSidePanelBridgeNeighbours given)
        : answers(std::make_shared<FakeSidePanelBridgeNeighbours>(std::move(given))) {}
    void showBubble(const QString& message, BubbleColor color, double seconds) override {
      if (answers->showBubble) answers->showBubble(message, color, seconds);
    }
    void routeLink(const QUrl& link) override {
      if (answers->routeLink) answers->routeLink(link);
    }
    void closeTab(const PanelOwner& owner, const QString& tabId) override {
      if (answers->closeTab) answers->closeTab(owner, tabId);
    }
    void setTabTitle(const PanelOwner& owner, const QString& tabId, const QString& title) override {
      if (answers->setTabTitle) answers->setTabTitle(owner, tabId, title);
    }
    std::optional<SidePanelPooledPage> pooledPage(const QString& tabId) override {
      return answers->pooledPage ? answers->pooledPage(tabId) : std::nullopt;
    }
    QList<SidePanelPooledPage> pooledPages() override {
      return answers->pooledPages ? answers->pooledPages() : QList<SidePanelPooledPage>();
    }
    std::shared_ptr<FakeSidePanelBridgeNeighbours> answers;
  };
};
