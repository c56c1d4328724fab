#pragma once

// Every neighbour the app state asks, as one recording fake: a test sets the answers it needs
// and leaves the rest, which then answer like the unbound neighbour. The state's notices call
// the matching member when it is set.
#include "state/AppState.h"

#include "support/FakeNeighbourCalls.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class FakeAppStateNeighbours final : public QObject {
 public:
  // The state's fake, made and bound on first use; it goes with the state.
  static FakeAppStateNeighbours& of(AppState& state) {
    if (auto* found =
            state.findChild<FakeAppStateNeighbours*>(QString(), Qt::FindDirectChildrenOnly))
      return *found;
    return *new FakeAppStateNeighbours(state);
  }

  // ---- Session services ----------------------------------------------------------------------
  std::function<void()> startTaskRunner;
  std::function<void()> stopTaskRunner;
  std::function<void()> loadConversations;
  std::function<void()> conversationsAuthRevoked;
  std::function<void()> connectChat;
  // ---- Web pages and persona routes ----------------------------------------------------------
  std::function<void(const QString&, bool)> openProjectsPage;
  std::function<void(const QString&)> openPersonaPage;
  std::function<void(const QString&)> openLibraryPage;
  std::function<void()> runEmbedPrewarm;
  std::function<QString(const std::optional<QString>&)> assistantTasksRoute;
  // ---- Office editors (without a way to close them, none counts as open) ---------------------
  std::function<bool()> hasOpenOfficeEditors;
  std::function<void(std::function<void(bool)>)> closeAllOfficeEditors;
  // ---- Authorisation and activation ----------------------------------------------------------
  std::function<void(const QString&, std::function<void(const AppStateAuthorization::Result&)>)>
      startAuthorization;
  std::function<void()> activateApp;
  // ---- Catalogues ----------------------------------------------------------------------------
  std::function<void()> fetchMenuIfNeeded;
  std::function<void()> startUpdateCheck;
  std::function<void()> loadPelkoBoard;
  std::function<void()> loadSceneHallIfNeeded;
  std::function<void()> loadCachedToolDisplay;
  std::function<void()> refreshToolDisplay;
  std::function<bool()> hasCompanyProjects;
  std::function<AppStateDesignCapabilities::Completion()> designCapabilitiesReceiver;
  std::function<void(const std::optional<QString>&)> setTravelSystemPromptOverride;
  // ---- Side panel file preview ---------------------------------------------------------------
  std::function<bool(const QString&)> openSidePanelFilePreview;
  std::function<void()> closeSidePanelFilePreview;
  // ---- Notices -------------------------------------------------------------------------------
  std::function<void()> pushAuthRevoke;
  std::function<void(const QString&)> pushTenantChanged;

 private:
  using Calls = FakeAppStateNeighbours;

  struct Sessions final : AppStateSessions, AppStateWebPages, AppStatePersonaRoutes {
    explicit Sessions(Calls& f) : f(f) {}
    Calls& f;
    void startTaskRunner() override { FakeNeighbourCalls::tell(f.startTaskRunner); }
    void stopTaskRunner() override { FakeNeighbourCalls::tell(f.stopTaskRunner); }
    void loadConversations() override { FakeNeighbourCalls::tell(f.loadConversations); }
    void revokeConversations() override { FakeNeighbourCalls::tell(f.conversationsAuthRevoked); }
    void connectChat() override { FakeNeighbourCalls::tell(f.connectChat); }
    void openProjectsPage(const QString& path, bool force) override {
      FakeNeighbourCalls::tell(f.openProjectsPage, path, force);
    }
    void openPersonaPage(const QString& route) override {
      FakeNeighbourCalls::tell(f.openPersonaPage, route);
    }
    void openLibraryPage(const QString& path) override {
      FakeNeighbourCalls::tell(f.openLibraryPage, path);
    }
    void runEmbedPrewarm() override { FakeNeighbourCalls::tell(f.runEmbedPrewarm); }
    QString assistantTasksRoute(const std::optional<QString>& taskId) const override {
      return f.assistantTasksRoute ? f.assistantTasksRoute(taskId)
                                   : NullAppStatePersonaRoutes().assistantTasksRoute(taskId);
    }
  };

  struct Desk final : AppStateOfficeEditors, AppStateAuthorization, AppStateActivation {
    explicit Desk(Calls& f) : f(f) {}
    Calls& f;
    bool hasOpenEditors() const override {
      return f.closeAllOfficeEditors && FakeNeighbourCalls::ask(f.hasOpenOfficeEditors, false);
    }
    void closeAll(std::function<void(bool)> done) override {
      if (f.closeAllOfficeEditors)
        f.closeAllOfficeEditors(std::move(done));
      else
        done(true);
    }
    void start(const QString& code, std::function<void(const Result&)> done) override {
      FakeNeighbourCalls::tell(f.startAuthorization, code, std::move(done));
    }
    void activateApp() override { FakeNeighbourCalls::tell(f.activateApp); }
  };

  struct Catalogues final : AppStateMenu,
                            AppStateUpdates,
                            AppStateTaskBoard,
                            AppStateSceneHall,
                            AppStateToolDisplay,
                            AppStateCompanyProjects,
                            AppStateDesignCapabilities,
                            AppStateTravelPrompt,
                            AppStateFilePreview {
    explicit Catalogues(Calls& f) : f(f) {}
    Calls& f;
    void fetchIfNeeded() override { FakeNeighbourCalls::tell(f.fetchMenuIfNeeded); }
    void startCheck() override { FakeNeighbourCalls::tell(f.startUpdateCheck); }
    void load() override { FakeNeighbourCalls::tell(f.loadPelkoBoard); }
    void loadIfNeeded() override { FakeNeighbourCalls::tell(f.loadSceneHallIfNeeded); }
    void loadCached() override { FakeNeighbourCalls::tell(f.loadCachedToolDisplay); }
    void refresh() override { FakeNeighbourCalls::tell(f.refreshToolDisplay); }
    bool hasProjects() const override {
      return FakeNeighbourCalls::ask(f.hasCompanyProjects, false);
    }
    Completion receiver() override {
      return FakeNeighbourCalls::ask(f.designCapabilitiesReceiver, Completion());
    }
    void setSystemPromptOverride(const std::optional<QString>& prompt) override {
      FakeNeighbourCalls::tell(f.setTravelSystemPromptOverride, prompt);
    }
    bool open(const QString& path) override {
      return FakeNeighbourCalls::ask(f.openSidePanelFilePreview, false, path);
    }
    void close() override { FakeNeighbourCalls::tell(f.closeSidePanelFilePreview); }
  };

  explicit FakeAppStateNeighbours(AppState& state) : QObject(&state) {
    auto sessions = std::make_shared<Sessions>(*this);
    auto desk = std::make_shared<Desk>(*this);
    auto catalogues = std::make_shared<Catalogues>(*this);
    state.sessions().bind(sessions);
    state.webPages().bind(sessions);
    state.personaRoutes().bind(sessions);
    state.officeEditors().bind(desk);
    state.authorization().bind(desk);
    state.activation().bind(desk);
    state.menu().bind(catalogues);
    state.updates().bind(catalogues);
    state.taskBoard().bind(catalogues);
    state.sceneHall().bind(catalogues);
    state.toolDisplay().bind(catalogues);
    state.companyProjects().bind(catalogues);
    state.designCapabilities().bind(catalogues);
    state.travelPrompt().bind(catalogues);
    state.filePreview().bind(catalogues);
    QObject::connect(&state, &AppState::identityCleared, this,
                     [this] { FakeNeighbourCalls::tell(pushAuthRevoke); });
    QObject::connect(&state, &AppState::tenantSwitched, this, [this](const QString& code) {
      FakeNeighbourCalls::tell(pushTenantChanged, code);
    });
  }
};
