#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <variant>

struct DesignCapabilityList;
struct OAuthData;

// What the app state asks of the areas above it during start-up, sign-in, sign-out, tenant
// switching and when it opens pages. Each neighbour binds its own port at start-up; until then
// the null object answers as the neighbour's absence implies. What the state only reports (the
// identity cleared at sign-out, the tenant switched) are its signals, not ports.

// The chat's session services: the task runner, the conversation list and the push connection.
class AppStateSessions {
 public:
  virtual ~AppStateSessions() = default;
  virtual void startTaskRunner() = 0;
  virtual void stopTaskRunner() = 0;
  virtual void loadConversations() = 0;
  // Sign-out: the list drops what belonged to the user.
  virtual void revokeConversations() = 0;
  // Connects the push connection unless connected or connecting.
  virtual void connectChat() = 0;
};

class NullAppStateSessions final : public AppStateSessions {
 public:
  void startTaskRunner() override {}
  void stopTaskRunner() override {}
  void loadConversations() override {}
  void revokeConversations() override {}
  void connectChat() override {}
};

// The embedded sites' pages the state opens, and their prewarm.
class AppStateWebPages {
 public:
  virtual ~AppStateWebPages() = default;
  virtual void openProjectsPage(const QString& path, bool force) = 0;
  virtual void openPersonaPage(const QString& route) = 0;
  virtual void openLibraryPage(const QString& path) = 0;
  virtual void runEmbedPrewarm() = 0;
};

class NullAppStateWebPages final : public AppStateWebPages {
 public:
  void openProjectsPage(const QString&, bool) override {}
  void openPersonaPage(const QString&) override {}
  void openLibraryPage(const QString&) override {}
  void runEmbedPrewarm() override {}
};

// The persona pages' route of the assistant-tasks tab for a task (or none).
class AppStatePersonaRoutes {
 public:
  virtual ~AppStatePersonaRoutes() = default;
  virtual QString assistantTasksRoute(const std::optional<QString>& taskId) const = 0;
};

// "/persona?tab=pelko", with "&task=" and the trimmed, percent-encoded id when one is given.
class NullAppStatePersonaRoutes final : public AppStatePersonaRoutes {
 public:
  QString assistantTasksRoute(const std::optional<QString>& taskId) const override;
};

// The office workspace's open editors.
class AppStateOfficeEditors {
 public:
  virtual ~AppStateOfficeEditors() = default;
  virtual bool hasOpenEditors() const = 0;
  // Closes them all, answering whether all closed.
  virtual void closeAll(std::function<void(bool allClosed)> done) = 0;
};

// No workspace, no editor: closing them all succeeds at once.
class NullAppStateOfficeEditors final : public AppStateOfficeEditors {
 public:
  bool hasOpenEditors() const override { return false; }
  void closeAll(std::function<void(bool)> done) override { done(true); }
};

// The Feishu authorisation for a tenant code; the completion runs once with the credentials or
// the error's description.
class AppStateAuthorization {
 public:
  using Result = std::variant<OAuthData, QString>;
  virtual ~AppStateAuthorization() = default;
  virtual void start(const QString& tenantCode, std::function<void(const Result&)> done) = 0;
};

// Nothing starts, so nothing completes.
class NullAppStateAuthorization final : public AppStateAuthorization {
 public:
  void start(const QString&, std::function<void(const Result&)>) override {}
};

// Makes the app a regular application and brings it to the front.
class AppStateActivation {
 public:
  virtual ~AppStateActivation() = default;
  virtual void activateApp() = 0;
};

class NullAppStateActivation final : public AppStateActivation {
 public:
  void activateApp() override {}
};

// The business menu: fetched unless cached.
class AppStateMenu {
 public:
  virtual ~AppStateMenu() = default;
  virtual void fetchIfNeeded() = 0;
};

class NullAppStateMenu final : public AppStateMenu {
 public:
  void fetchIfNeeded() override {}
};

// The update service's check.
class AppStateUpdates {
 public:
  virtual ~AppStateUpdates() = default;
  virtual void startCheck() = 0;
};

class NullAppStateUpdates final : public AppStateUpdates {
 public:
  void startCheck() override {}
};

// The assistant task board.
class AppStateTaskBoard {
 public:
  virtual ~AppStateTaskBoard() = default;
  virtual void load() = 0;
};

class NullAppStateTaskBoard final : public AppStateTaskBoard {
 public:
  void load() override {}
};

// The scene hall: loaded unless it is.
class AppStateSceneHall {
 public:
  virtual ~AppStateSceneHall() = default;
  virtual void loadIfNeeded() = 0;
};

class NullAppStateSceneHall final : public AppStateSceneHall {
 public:
  void loadIfNeeded() override {}
};

// The tool display table: the cached one, then the service's.
class AppStateToolDisplay {
 public:
  virtual ~AppStateToolDisplay() = default;
  virtual void loadCached() = 0;
  virtual void refresh() = 0;
};

class NullAppStateToolDisplay final : public AppStateToolDisplay {
 public:
  void loadCached() override {}
  void refresh() override {}
};

// The company projects: whether a non-empty list is loaded.
class AppStateCompanyProjects {
 public:
  virtual ~AppStateCompanyProjects() = default;
  virtual bool hasProjects() const = 0;
};

class NullAppStateCompanyProjects final : public AppStateCompanyProjects {
 public:
  bool hasProjects() const override { return false; }
};

// The design service's receiver of the capability list, made when the request starts so that
// it can tell a late answer of another tenant.
class AppStateDesignCapabilities {
 public:
  using Completion = std::function<void(const std::variant<DesignCapabilityList, QString>&)>;
  virtual ~AppStateDesignCapabilities() = default;
  virtual Completion receiver() = 0;
};

// Without a receiver nothing is fetched.
class NullAppStateDesignCapabilities final : public AppStateDesignCapabilities {
 public:
  Completion receiver() override { return {}; }
};

// The travel assistant's system prompt override (none: its own).
class AppStateTravelPrompt {
 public:
  virtual ~AppStateTravelPrompt() = default;
  virtual void setSystemPromptOverride(const std::optional<QString>& prompt) = 0;
};

class NullAppStateTravelPrompt final : public AppStateTravelPrompt {
 public:
  void setSystemPromptOverride(const std::optional<QString>&) override {}
};

// The side panel's file preview: a file opened as a tab of the current owner, and closed.
class AppStateFilePreview {
 public:
  virtual ~AppStateFilePreview() = default;
  // Whether the panel shows it.
  virtual bool open(const QString& path) = 0;
  virtual void close() = 0;
};

class NullAppStateFilePreview final : public AppStateFilePreview {
 public:
  bool open(const QString&) override { return false; }
  void close() override {}
};
