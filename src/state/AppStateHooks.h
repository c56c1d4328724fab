#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <variant>

struct DesignCapabilityList;
struct OAuthData;

// The calls the app state makes into services of other areas during start-up, sign-in,
// sign-out, tenant switching and when it opens pages. The app wires each one as its service
// lands; a hook left empty does nothing (and a question left empty answers the neutral
// value named beside it).
struct AppStateHooks {
  // The outcome of a Feishu authorisation: the credentials, or the error's description.
  using OAuthResult = std::variant<OAuthData, QString>;
  // The capabilities the app knows, or the reason why there are none.
  using DesignCapabilitiesCompletion =
      std::function<void(const std::variant<DesignCapabilityList, QString>&)>;

  // Task runner.
  std::function<void()> startTaskRunner;
  std::function<void()> stopTaskRunner;
  // Business menu: fetch unless cached.
  std::function<void()> fetchMenuIfNeeded;
  // Conversation list.
  std::function<void()> loadConversations;
  std::function<void()> conversationsAuthRevoked;
  // Chat engine: connect the push connection unless connected or connecting.
  std::function<void()> connectChat;
  // Embedded web host.
  std::function<void()> pushAuthRevoke;
  std::function<void(const QString& tenantCode)> pushTenantChanged;
  std::function<void(const QString& path, bool force)> openProjectsPage;
  std::function<void(const QString& route)> openPersonaPage;
  std::function<void(const QString& path)> openLibraryPage;
  std::function<void()> runEmbedPrewarm;
  // Office workspace: whether an editor is open (none: false), and closing all of them;
  // the completion answers whether all closed (none: true at once).
  std::function<bool()> hasOpenOfficeEditors;
  std::function<void(std::function<void(bool allClosed)>)> closeAllOfficeEditors;
  // Feishu authorisation for a tenant code; the completion runs once.
  std::function<void(const QString& tenantCode, std::function<void(const OAuthResult&)>)>
      startAuthorization;
  // Makes the app a regular application and brings it to the front.
  std::function<void()> activateApp;
  // Update service.
  std::function<void()> startUpdateCheck;
  // Task board and scene hall.
  std::function<void()> loadPelkoBoard;
  std::function<void()> loadSceneHallIfNeeded;
  // Tool display table: the cached one, then the service's.
  std::function<void()> loadCachedToolDisplay;
  std::function<void()> refreshToolDisplay;
  // Company projects: whether a non-empty list is loaded (none: false).
  std::function<bool()> hasCompanyProjects;
  // The persona page's route of the assistant-tasks tab (none: "/persona?tab=pelko", with
  // "&task=" and the trimmed, percent-encoded id when one is given).
  std::function<QString(const std::optional<QString>& taskId)> assistantTasksRoute;
  // Side panel: opening a file as a tab of the current owner (none: false) and closing it.
  std::function<bool(const QString& path)> openSidePanelFilePreview;
  std::function<void()> closeSidePanelFilePreview;
  // The design service's receiver of the capability list, made when the request starts so
  // that it can tell a late answer of another tenant; without one nothing is fetched.
  std::function<DesignCapabilitiesCompletion()> designCapabilitiesReceiver;
  // Travel assistant's system prompt override.
  std::function<void(const std::optional<QString>&)> setTravelSystemPromptOverride;
};
