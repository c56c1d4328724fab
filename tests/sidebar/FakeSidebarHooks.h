#pragma once

#include "sidebar/SidebarEnvironment.h"

#include <functional>
#include <memory>
#include <optional>

// The answers a sidebar test sets, named like the calls; `bindTo` puts them behind the
// sidebar's ports. An unset one answers like the port's null object. Read at each call, so a
// test may set them after binding.
struct FakeSidebarHooks {
  std::function<SidebarUpdateStatus()> updateStatus;
  std::function<void()> installUpdate;
  std::function<std::optional<qint64>()> inboxUnread;
  std::function<void()> loadInboxOnce;
  std::function<void(const QUrl& url, SidebarDesktop::ImageDone done)> loadImage;

  void bindTo(SidebarPorts& ports) {
    auto adapter = std::make_shared<Adapter>(*this);
    ports.updates.bind(adapter);
    ports.inbox.bind(adapter);
    ports.desktop.bind(adapter);
  }

 private:
  struct Adapter : SidebarUpdates, SidebarInbox, SidebarDesktop {
    explicit Adapter(FakeSidebarHooks& fake) : fake(fake) {}
    SidebarUpdateStatus updateStatus() override {
      return fake.updateStatus ? fake.updateStatus() : NoSidebarUpdates().updateStatus();
    }
    void installUpdate() override {
      if (fake.installUpdate) fake.installUpdate();
    }
    std::optional<qint64> inboxUnread() override {
      return fake.inboxUnread ? fake.inboxUnread() : std::nullopt;
    }
    void loadInboxOnce() override {
      if (fake.loadInboxOnce) fake.loadInboxOnce();
    }
    void loadImage(const QUrl& url, ImageDone done) override {
      fake.loadImage ? fake.loadImage(url, std::move(done))
                     : NoSidebarDesktop().loadImage(url, std::move(done));
    }
    FakeSidebarHooks& fake;
  };
};
