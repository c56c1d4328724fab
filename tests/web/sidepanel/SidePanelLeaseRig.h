#pragma once

// A side-panel store and its lease keeper over a test's pool of tab web views: settings in a
// temporary folder, tenant "a", current session "s1", the container on.
#include "platform/SettingsStore.h"
#include "support/TestEnvironment.h"
#include "web/host/PanelHosts.h"
#include "web/sidepanel/SidePanelCapsMirror.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelWebLeases.h"
#include "web/sidepanel/SidePanelWebViewPool.h"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

struct SidePanelLeaseRig {
  SidePanelLeaseRig(SidePanelWebViewPool& pool, const QString& apiBase, PanelHosts panelHosts)
      : hosts(std::move(panelHosts)), mirror(PanelHosts{}, [apiBase] { return apiBase; }) {
    using namespace std::chrono_literals;
    settings = std::make_unique<SettingsStore>(folder.filePath("settings.ini"));
    store = std::make_unique<SidePanelStore>(SidePanelStore::Environment{
        *settings,
        [] { return std::optional<QString>("a"); },
        [] { return std::optional<QString>("s1"); },
        [] { return std::optional<QString>(); },
        &mirror,
        nullptr,
        true,
    });
    leases = std::make_unique<SidePanelWebLeases>(SidePanelWebLeases::Environment{
        .store = [this] { return store.get(); },
        .pool = [&pool] { return &pool; },
        .containerEnabled = true,
        .apiBase = [apiBase] { return apiBase; },
        .hosts = [this]() -> const PanelHosts& { return hosts; },
        .platformToken = [] { return std::optional<QString>(); },
        .legacyWebView = [] { return nullptr; },
        .mainThreadDeadline = 10s,
        .reloadWait = 15s,
        .indicatorDelay = 50ms,
    });
  }
  ~SidePanelLeaseRig() {
    leases.reset();
    store.reset();
  }

  const SidePanelTab* tab(const PanelOwner& owner, const QString& id) const {
    const auto found = store->states().constFind(owner);
    return found == store->states().constEnd() ? nullptr : found->tab(id);
  }

  // Runs `work` on a worker, as the action dispatcher does, while this thread's loop turns.
  static bool onWorker(const std::function<void()>& work,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::atomic<bool> done = false;
    std::thread worker([&] {
      work();
      done = true;
    });
    const bool finished = waitUntil([&] { return done.load(); }, limit);
    worker.join();
    return finished;
  }

  QTemporaryDir folder;
  PanelHosts hosts;
  SidePanelCapsMirror mirror;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<SidePanelStore> store;
  std::unique_ptr<SidePanelWebLeases> leases;
};
