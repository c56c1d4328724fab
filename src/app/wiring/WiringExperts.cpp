// Experts, company projects and the persona notices: the services made once as children of the
// app state, their places in the tenant reset and the state's ports, the pushes, the shell's
// persona targets, the notifications, the launcher badge and the activation observer.
#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/MenuBarManager.h"
#include "app/NotificationManager.h"
#include "app/ShellPorts.h"
#include "app/ShellTargets.h"
#include "app/launch/MainWindowManager.h"
#include "app/wiring/Features.h"
#include "app/wiring/Web.h"
#include "app/wiring/Workspace.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "platform/Clock.h"
#include "platform/LauncherEntry.h"
#include "platform/SharedNetworkSession.h"
#include "sidebar/ExpertRow.h"
#include "sidebar/NewProjectSheet.h"
#include "sidebar/ProjectRow.h"
#include "sidebar/SidebarServices.h"
#include "state/AppState.h"
#include "state/PersonaBadgeNotice.h"
#include "state/TenantResettable.h"
#include "ui/CountBadgeIcon.h"
#include "ui/ThemeManager.h"
#include "workspace/experts/CompanyProjectsService.h"
#include "workspace/experts/ExpertService.h"
#include "workspace/experts/ExpertsCenterView.h"
#include "workspace/experts/PersonalCentreEnvironment.h"
#include "workspace/experts/ProjectsCenterView.h"
#include "workspace/personas/PersonaDelegateService.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QPointer>
#include <QSystemTrayIcon>

namespace Wiring {

namespace {

constexpr char kTrayBaseIcon[] = "veltoTrayBaseIcon";

class CompanyProjectsReset final : public QObject, public TenantResettable {
 public:
  explicit CompanyProjectsReset(CompanyProjectsService& service)
      : QObject(&service), service_(service) {}
  void resetForTenantChange() override { service_.resetForTenantSwitch(); }

 private:
  CompanyProjectsService& service_;
};

class StateCompanyProjects final : public AppStateCompanyProjects {
 public:
  explicit StateCompanyProjects(CompanyProjectsService& service) : service_(&service) {}
  bool hasProjects() const override {
    return service_ && service_->outcome().kind == CompanyProjectsOutcome::Kind::items;
  }

 private:
  QPointer<CompanyProjectsService> service_;
};

class StatePersonaRoutes final : public AppStatePersonaRoutes {
 public:
  QString assistantTasksRoute(const std::optional<QString>& taskId) const override {
    return PersonaDelegateService::assistantTasksRoute(taskId);
  }
};

// The tenant reset's view of the persona badge.
class PersonaBadge final : public PersonaBadgeNotice {
 public:
  explicit PersonaBadge(PersonaDelegateService& service) : service_(service) {}
  int generation() const override { return service_.generation(); }
  void setGeneration(int generation) override { service_.setGeneration(generation); }
  void setBadgeTotal(std::optional<int> total) override {
    service_.setBadgeTotal(total ? std::optional<qint64>(*total) : std::nullopt);
  }
  void applyDockBadge() override { service_.applyDockBadge(); }
  void refreshBadge(int generation) override { service_.refreshBadge(generation); }

 private:
  PersonaDelegateService& service_;
};

class PersonaDesktopNotices final : public PersonaNotices {
 public:
  explicit PersonaDesktopNotices(NotificationManager& manager) : manager_(&manager) {}
  void postDraft(const QString& title, const QString& body, const QString& draftId,
                 const QString& matterId, const QString& tenantCode) override {
    if (manager_)
      manager_->postPersonaDraftNotification(title, body, draftId, matterId, tenantCode);
  }
  void postTalk(const QString& tab, const QString& tenantCode, const QString& title,
                const QString& body) override {
    if (manager_) manager_->postPersonaTalkNotification(tab, tenantCode, title, body);
  }

 private:
  QPointer<NotificationManager> manager_;
};

class PersonaWindow final : public PersonaMainWindow {
 public:
  explicit PersonaWindow(MainWindowManager& windows) : windows_(&windows) {}
  void openMainWindow() override {
    if (windows_) windows_->openMainWindow();
  }

 private:
  QPointer<MainWindowManager> windows_;
};

// The launcher entry's count over the session bus, and the number drawn on the tray icon.
class PersonaLauncher final : public PersonaLauncherBadge {
 public:
  explicit PersonaLauncher(MenuBarManager& menuBar) : menuBar_(&menuBar) {}
  void show(std::optional<qint64> count) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString desktopId = QGuiApplication::desktopFileName().isEmpty()
                                  ? QStringLiteral("velto")
                                  : QGuiApplication::desktopFileName();
    LauncherEntry::sendCount(bus, desktopId, count);
    QSystemTrayIcon* tray = menuBar_ ? menuBar_->trayIcon() : nullptr;
    if (!tray) return;
    if (!tray->property(kTrayBaseIcon).isValid())
      tray->setProperty(kTrayBaseIcon, QVariant::fromValue(tray->icon()));
    const QIcon base = tray->property(kTrayBaseIcon).value<QIcon>();
    tray->setIcon(count ? countBadgeIcon(base, *count) : base);
  }

 private:
  QPointer<MenuBarManager> menuBar_;
};

// The centres' environment, living as long as the centre it was made for.
class CentreEnvironment final : public QObject {
 public:
  CentreEnvironment(AppServices& services, QObject* owner)
      : QObject(owner),
        env{.state = services.state(),
            .theme = services.theme(),
            .config = services.config(),
            .experts = services.sidebar().experts(),
            .companyProjects = services.features().companyProjects(),
            .containers = services.containers(),
            .conversations = services.conversations(),
            .chat = services.chatEngine(),
            .folders = services.sessionFolders(),
            .clock = Clock::system(),
            .expertRow = {},
            .projectRow = {},
            .projectPage = {},
            .sitePage = {},
            .newProjectSheet = {}} {
    ThemeManager* theme = &services.theme();
    env.expertRow = [theme](const Expert& expert, bool isActive, std::function<void()> onOpen,
                            std::function<void()> onNewSession) -> QWidget* {
      auto* row = new ExpertRow(expert, isActive, *theme);
      QObject::connect(row, &ExpertRow::opened, row, onOpen);
      QObject::connect(row, &ExpertRow::newSessionRequested, row, onNewSession);
      return row;
    };
    AppState* state = &services.state();
    ContainerService* containers = &services.containers();
    env.projectRow = [theme, state, containers](const ProjectContainer& project, bool isActive,
                                                std::function<void()> onOpen,
                                                std::function<void()> onNewSession) -> QWidget* {
      auto* row = new ProjectRow(project, isActive, *containers, *state, *theme);
      QObject::connect(row, &ProjectRow::opened, row, onOpen);
      QObject::connect(row, &ProjectRow::newSessionRequested, row, onNewSession);
      return row;
    };
    env.projectPage = [&services](const QString& projectId) {
      return makeProjectPage(services, projectId);
    };
    env.sitePage = [&services](const QString& path) {
      return makeSiteView(services, QStringLiteral("EmbeddedSiteView"), path);
    };
    env.newProjectSheet = [containers, theme](
                              QWidget* parent,
                              std::function<void(const QString&, const QString&)> onCreate) {
      auto* sheet = new NewProjectSheet(*containers, *theme, std::move(onCreate), parent);
      sheet->setAttribute(Qt::WA_DeleteOnClose);
      sheet->open();
    };
  }

  PersonalCentreEnvironment env;
};

class PersonaPages : public ShellPersonas {
 public:
  explicit PersonaPages(PersonaDelegateService& personas) : personas_(&personas) {}
  std::optional<QString> routeForTab(const std::optional<QString>& tab) override {
    return PersonaDelegateService::routeForTab(tab);
  }
  void openMatter(const QString& matterId, bool fromNotification) override {
    if (personas_) personas_->openMatter(matterId, !fromNotification);
  }
  void openPage(const QString& route) override {
    if (personas_) personas_->openPersonaPage(route);
  }

 private:
  QPointer<PersonaDelegateService> personas_;
};

}  // namespace

QWidget* makeExpertsCentre(AppServices& services) {
  auto* holder = new CentreEnvironment(services, nullptr);
  auto* centre = new ExpertsCenterView(holder->env);
  holder->setParent(centre);
  return centre;
}

QWidget* makeProjectsCentre(AppServices& services) {
  auto* holder = new CentreEnvironment(services, nullptr);
  auto* centre = new ProjectsCenterView(holder->env);
  holder->setParent(centre);
  return centre;
}

std::shared_ptr<PersonaNotices> personaDesktopNotices(NotificationManager& manager) {
  return std::make_shared<PersonaDesktopNotices>(manager);
}

void startPersonaNotices(AppServices& services) {
  services.features().personaDelegate().startObservingActivation();
}

namespace {

class PersonaNoticesStart : public ShellStart {
 public:
  explicit PersonaNoticesStart(AppServices& services) : services_(services) {}
  void start() override { startPersonaNotices(services_); }

 private:
  AppServices& services_;
};

}  // namespace

void wireExperts(AppServices& services) {
  AppState& state = services.state();
  services.sidebar().experts().setSessionStore(&services.conversations(),
                                               &services.sessionFolders());

  CompanyProjectsService& projects = services.features().companyProjects();
  state.registerTenantReset(TenantResetSlot::CompanyProjectsService,
                            new CompanyProjectsReset(projects));
  state.companyProjects().bind(std::make_shared<StateCompanyProjects>(projects));

  PersonaDelegateService& personas = services.features().personaDelegate();
  state.personaRoutes().bind(std::make_shared<StatePersonaRoutes>());
  state.personaBadge().bind(std::make_shared<PersonaBadge>(personas));
  personas.notices().bind(personaDesktopNotices(services.notifications()));
  personas.window().bind(std::make_shared<PersonaWindow>(services.windows()));
  personas.launcher().bind(std::make_shared<PersonaLauncher>(services.menuBar()));
  QObject::connect(&services.chatEngine(), &WebSocketChatService::personaPushed, &personas,
                   &PersonaDelegateService::handleFrame);

  services.shellTargets().personas.bind(std::make_shared<PersonaPages>(personas));

  services.shellPorts().personaNotices.bind(std::make_shared<PersonaNoticesStart>(services));
}

}  // namespace Wiring
