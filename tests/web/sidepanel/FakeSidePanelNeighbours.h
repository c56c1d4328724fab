#pragma once

#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelWebViewPool.h"

#include <functional>
#include <memory>
#include <optional>

// The answers a test sets for the side panel store's ports, named like the calls; an unset one
// answers like the port's null object. `bindTo` binds all three ports and hands back the fake,
// which the ports keep alive; answers are read at each call, so a test may set them later.
struct FakeSidePanelStoreNeighbours {
  std::function<void(const QSet<QString>& keep, const QSet<QString>& all)> syncPool;
  std::function<void()> unloadAllPooled;
  std::function<WebView*(const QString& tabId)> pooledWebView;
  std::function<void(const QString& tabId, const QUrl& url)> setLastLoadedURL;
  std::function<void(const QString& tabId, const QString& event)> sendPageEvent;
  std::function<void(const QString& event)> broadcastPageEvent;
  std::function<std::optional<QString>()> workingFolder;
  std::function<void()> unzoomPreview;

  static FakeSidePanelStoreNeighbours& bindTo(SidePanelStore& store) {
    auto adapter = std::make_shared<Adapter>();
    store.pool().bind(adapter);
    store.pageEvents().bind(adapter);
    store.surroundings().bind(adapter);
    return adapter->fake;
  }

 private:
  struct Adapter : SidePanelPooledPages, SidePanelPageEvents, SidePanelSurroundings {
    void syncPool(const QSet<QString>& keep, const QSet<QString>& all) override {
      if (fake.syncPool) fake.syncPool(keep, all);
    }
    void unloadAllPooled() override {
      if (fake.unloadAllPooled) fake.unloadAllPooled();
    }
    WebView* pooledWebView(const QString& tabId) override {
      return fake.pooledWebView ? fake.pooledWebView(tabId) : nullptr;
    }
    void setLastLoadedURL(const QString& tabId, const QUrl& url) override {
      if (fake.setLastLoadedURL) fake.setLastLoadedURL(tabId, url);
    }
    void sendPageEvent(const QString& tabId, const QString& event) override {
      if (fake.sendPageEvent) fake.sendPageEvent(tabId, event);
    }
    void broadcastPageEvent(const QString& event) override {
      if (fake.broadcastPageEvent) fake.broadcastPageEvent(event);
    }
    std::optional<QString> workingFolder() override {
      return fake.workingFolder ? fake.workingFolder() : std::nullopt;
    }
    void unzoomPreview() override {
      if (fake.unzoomPreview) fake.unzoomPreview();
    }
    std::shared_ptr<FakeSidePanelStoreNeighbours> held =
        std::make_shared<FakeSidePanelStoreNeighbours>();
    FakeSidePanelStoreNeighbours& fake = *held;
  };
};

// The same for the pool's port to the store.
struct FakeSidePanelPoolStore {
  std::function<void()> syncWebViewRegistry;
  std::function<bool(const PanelOwner& owner, const QString& tabId)> shouldMountWebView;

  static FakeSidePanelPoolStore& bindTo(SidePanelWebViewPool& pool) {
    auto adapter = std::make_shared<Adapter>();
    pool.store().bind(adapter);
    return adapter->fake;
  }

 private:
  struct Adapter : SidePanelPoolStore {
    void syncWebViewRegistry() override {
      if (fake.syncWebViewRegistry) fake.syncWebViewRegistry();
    }
    bool shouldMountWebView(const PanelOwner& owner, const QString& tabId) override {
      return fake.shouldMountWebView && fake.shouldMountWebView(owner, tabId);
    }
    std::shared_ptr<FakeSidePanelPoolStore> held = std::make_shared<FakeSidePanelPoolStore>();
    FakeSidePanelPoolStore& fake = *held;
  };
};
