#pragma once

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

// What the sidebar asks of areas above it or not built yet. The app's wiring sets them; an
// unset one answers the neutral value named beside it, or does nothing.
struct SidebarHooks {
  // Update service (none: no update) and the install offer of the menu-bar item.
  std::function<SidebarUpdateStatus()> updateStatus;
  std::function<void()> installUpdate;
  // Document inbox: unread count (none: unknown), and its first load.
  std::function<std::optional<qint64>()> inboxUnread;
  std::function<void()> loadInboxOnce;
  // Loads an image (the avatar, the plan badge); the completion runs on the main thread with
  // a null image and the error's text on failure. None: the placeholder stays.
  std::function<void(const QUrl& url, std::function<void(const QImage&, const QString& error)>)>
      loadImage;
  // Shows a folder in the file manager (none: nothing).
  std::function<void(const QString& folder)> openFolder;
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
  SidebarHooks& hooks;
  // The persona notices: the pending drafts' badge and the persona page (none: no badge).
  PersonaDelegateService* personas = nullptr;
};
