#pragma once

#include "core/Port.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class AppState;
class ConfigManager;
class ContainerService;
class ConversationService;
class ExpertService;
class PersonaDelegateService;
class ServerlessAPIClient;
class SettingsStore;
class ThemeManager;
class WebSocketChatService;

// What the sidebar reads of the update service.
struct SidebarUpdateStatus {
  bool updateAvailable = false;
  bool updateReady = false;
  std::optional<QString> stagedVersion;
  bool isInstalling = false;
  bool isBusy = false;
  // The busy text with an empty fallback ("正在确认最新版本…", "安装中…", ...).
  QString busyText;
};

// The update service: its status and the install offer of the menu-bar item.
class SidebarUpdates {
 public:
  virtual ~SidebarUpdates() = default;
  virtual SidebarUpdateStatus updateStatus() = 0;
  virtual void installUpdate() = 0;
};

// No update service: no update, nothing to install.
class NoSidebarUpdates : public SidebarUpdates {
 public:
  SidebarUpdateStatus updateStatus() override { return {}; }
  void installUpdate() override {}
};

// The document inbox: its unread count and its first load.
class SidebarInbox {
 public:
  virtual ~SidebarInbox() = default;
  virtual std::optional<qint64> inboxUnread() = 0;
  virtual void loadInboxOnce() = 0;
};

// No inbox: the count is unknown.
class NoSidebarInbox : public SidebarInbox {
 public:
  std::optional<qint64> inboxUnread() override { return std::nullopt; }
  void loadInboxOnce() override {}
};

// The desktop around the sidebar: loading an image (the avatar, the plan badge; the completion
// runs on the main thread with a null image and the error's text on failure).
class SidebarDesktop {
 public:
  using ImageDone = std::function<void(const QImage& image, const QString& error)>;
  virtual ~SidebarDesktop() = default;
  virtual void loadImage(const QUrl& url, ImageDone done) = 0;
};

// No desktop: no image ever loads (a null image without an error, so the placeholder stays).
class NoSidebarDesktop : public SidebarDesktop {
 public:
  void loadImage(const QUrl&, ImageDone done) override { done(QImage(), QString()); }
};

// What the sidebar asks of the areas above it, each through its port, which the app's wiring
// binds.
struct SidebarPorts {
  Port<SidebarUpdates, NoSidebarUpdates> updates{"sidebar.updates"};
  Port<SidebarInbox, NoSidebarInbox> inbox{"sidebar.inbox"};
  Port<SidebarDesktop, NoSidebarDesktop> desktop{"sidebar.desktop"};
};

// The shared objects the sidebar's views observe and call, handed in by the app.
struct SidebarEnvironment {
  AppState& state;
  ConfigManager& config;
  ServerlessAPIClient& client;
  SettingsStore& settings;
  ThemeManager& theme;
  WebSocketChatService& chat;
  ConversationService& conversations;
  ContainerService& containers;
  ExpertService& experts;
  SidebarPorts& ports;
  // The persona notices: the pending drafts' badge and the persona page (none: no badge).
  PersonaDelegateService* personas = nullptr;
};
