#include "app/AppServices.h"
#include "app/ShellPorts.h"
#include "app/wiring/Workspace.h"

#include "agent/actions/DeviceActions.h"
#include "agent/actions/RunChanges.h"
#include "agent/actions/ServiceAccess.h"
#include "agent/computer-use/ComputerUseAuthView.h"
#include "agent/computer-use/ComputerUseGrants.h"
#include "agent/computer-use/ComputerUseServices.h"
#include "agent/computer-use/ScreenshotService.h"
#include "agent/server/ChangeJudge.h"
#include "agent/server/NativeAPIServer.h"
#include "agent/server/NativeActionDispatcher.h"
#include "agent/server/ScopedPath.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "core/Background.h"
#include "platform/GeoClueLocator.h"
#include "platform/Paths.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <QPointer>

#include <memory>

namespace Wiring {

namespace {

// The action server and the screenshot exchange live as long as the app.
class AgentServers : public ShellAgentServers {
 public:
  AgentServers(NativeAPIServer& server, ScreenshotService& screenshots)
      : server_(server), screenshots_(screenshots) {}
  void startScreenshotService() override { screenshots_.startScreenshotService(); }
  // What the user's shells put on PATH, which the first judgement of a change needs, is read
  // from now on, off the main thread, so that action does not wait for the shells.
  void startNativeAPIServer() override {
    ChangeJudge::warmUp(ScopedPath::canonicalHome());
    // What the sandboxed runs of an earlier launch left in their stores (the app ended between a
    // run and its landing) lands now, or waits for its card when it is held.
    runInBackground(
        BackgroundPool::blocking, QCoreApplication::instance(),
        [] { return RunChanges::recover().size(); }, [](qsizetype) {});
    server_.start();
  }
  void stopScreenshotService() override { screenshots_.stopScreenshotService(); }
  void stopNativeAPIServer() override { server_.stop(); }

 private:
  NativeAPIServer& server_;
  ScreenshotService& screenshots_;
};

// The app's client, settings and notifier for the outward actions, with the devices they reach.
class AgentServiceAccess final : public ServiceAccess {
 public:
  AgentServiceAccess(AppServices& services, DeviceAccess devices)
      : client_(services.client()),
        settings_(services.settings()),
        notifier_(services.notifier()),
        devices_(std::move(devices)) {}
  ServerlessAPIClient* client() const override { return &client_; }
  const SettingsStore* settings() const override { return &settings_; }
  DesktopNotifier* notifier() const override { return &notifier_; }
  const DeviceAccess& devices() const override { return devices_; }

 private:
  ServerlessAPIClient& client_;
  const SettingsStore& settings_;
  DesktopNotifier& notifier_;
  const DeviceAccess devices_;
};

}  // namespace

void wireAgent(AppServices& services) {
  const std::shared_ptr<NativeActionDispatcher>& actions = services.localActions();
  services.chatEngine().localActions().bind(actions);

  // The folder the agent may touch follows the shown session and a new project's session.
  const std::weak_ptr<NativeActionDispatcher> weakActions = actions;
  const auto authorize = [weakActions](const std::optional<QString>& folder) {
    if (const auto dispatcher = weakActions.lock()) dispatcher->setAuthorizedFolder(folder);
  };
  QObject::connect(&services.conversations(), &ConversationService::authorizedFolderChanged,
                   &services.conversations(), authorize);
  QObject::connect(&services.containers(), &ContainerService::authorizedFolderChanged,
                   &services.containers(), authorize);

  // Uploads, Feishu updates and notifications go through the app's client and notifier; the
  // camera through ffmpeg when installed, the position through GeoClue on the system bus.
  const QString temp = Paths::privateTempDirectory();
  const QString mediaFolder = temp.isEmpty() ? QString() : temp + QStringLiteral("/camera");
  DeviceAccess devices;
  devices.captureProgram = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  devices.mediaFolder = mediaFolder;
  devices.locator = new GeoClueLocator(QStringLiteral("velto"), qApp);
  actions->service().bind(std::make_shared<AgentServiceAccess>(services, devices));
  // Photos and movies the agent did not pick up do not outlive the app.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [mediaFolder] {
    DeviceActions::removeCaptures(mediaFolder, std::chrono::seconds(0));
  });

  NativeAPIServer* server = &services.actionServer();
  ShellPorts& shell = services.shellPorts();

  // Computer use: the desktop actions, the screenshot exchange with the app's life, the
  // grants mirrored into the app state and their view behind its flag.
  ComputerUseServices& computerUse = services.computerUse();
  actions->setComputerUse(computerUse.context());
  ScreenshotService* screenshots = &computerUse.screenshots();
  shell.agentServers.bind(std::make_shared<AgentServers>(*server, *screenshots));

  AppState* state = &services.state();
  ComputerUseGrants* grants = &computerUse.grants();
  state->setAuthorizedApps(grants->entries());
  QObject::connect(grants, &ComputerUseGrants::changed, state,
                   [state, grants] { state->setAuthorizedApps(grants->entries()); });
  auto view = std::make_shared<QPointer<ComputerUseAuthView>>();
  QObject::connect(state, &AppState::showingComputerUseAuthChanged, state,
                   [state, view, &computerUse] {
                     if (!state->showingComputerUseAuth()) {
                       if (*view) (*view)->close();
                       return;
                     }
                     if (!*view) {
                       *view = computerUse.makeGrantsView();
                       QObject::connect(*view, &ComputerUseAuthView::closed, state,
                                        [state] { state->setShowingComputerUseAuth(false); });
                     }
                     (*view)->show();
                     (*view)->raise();
                   });
}

}  // namespace Wiring
