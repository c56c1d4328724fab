#pragma once

#include "app/AppServices.h"

#include "agent/computer-use/ComputerUseServices.h"
#include "agent/computer-use/DesktopApplications.h"
#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/TaskPollingService.h"
#include "chat/voice/VoiceService.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "diagnostics/PermissionProbes.h"
#include "diagnostics/UpdateCheckService.h"
#include "diagnostics/UpdateService.h"
#include "features/accesskeys/CliKeysPrefsTab.h"
#include "platform/BuildInfo.h"
#include "platform/DeploymentBrowserExtension.h"
#include "platform/DeploymentCliInstaller.h"
#include "platform/DesktopControl.h"
#include "platform/Paths.h"
#include "settings/native/AboutPrefsTab.h"
#include "settings/native/DiagnosticsPrefsTab.h"
#include "settings/native/GeneralPrefsTab.h"
#include "settings/native/PreferencesView.h"
#include "settings/native/SchedulesPrefsTab.h"
#include "settings/native/VoiceReadingPicker.h"
#include "settings/page/SettingsPageHost.h"
#include "settings/page/SettingsPageView.h"
#include "settings/web/SettingsWebAdapter.h"
#include "state/AppState.h"
#include "ui/FolderPathSheet.h"
#include "web/host/EmbeddedWebHost.h"
#include "workspace/personas/PersonaDelegateService.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QSysInfo>
#include <QUuid>

#include <memory>

#include "app/AppDiagnostics.h"
#include "bridge/BrowserBridgeService.h"
#include "features/accesskeys/CliKeyService.h"

// The web settings page's bridge and the permission probes it reads, over the areas' services
// made before it; made by the feature services. Nothing in it runs until a settings page or view
// asks.
class SettingsArea final : public QObject {
 public:
  // The areas' services the page reaches.
  struct Areas {
    AppDiagnostics& diagnostics;
    VoiceService& voice;
    CliKeyService& keys;
    BrowserBridgeService& bridge;
    PersonaDelegateService& persona;
  };

  SettingsArea(AppServices& services, const Areas& areas)
      : permissions(DesktopControl::system(), services.logger()),
        adapter(environment(services, areas, permissions), this),
        page(std::make_shared<SettingsPageHost>(adapter, services.state())) {}

  PermissionProbes permissions;
  SettingsWebAdapter adapter;
  // The adapter's page: the settings site's host once a settings view attaches it.
  std::shared_ptr<SettingsPageHost> page;

 private:
  static SettingsWebAdapter::Environment environment(AppServices& services, const Areas& areas,
                                                     const PermissionProbes& permissions) {
    WebSocketChatService& engine = services.chatEngine();
    DesktopApplications& applications = services.computerUse().applications();
    QObject* context = &services.state();
    PersonaDelegateService& persona = areas.persona;
    return SettingsWebAdapter::Environment{
        .state = services.state(),
        .config = services.config(),
        .api = services.client(),
        .defaults = services.settings(),
        .theme = services.theme(),
        .voice = areas.voice,
        .keys = areas.keys,
        .updates = services.updates(),
        .bridge = areas.bridge,
        .grants = services.computerUse().grants(),
        .diagnostics = services.diagnostics(),
        .incidents = areas.diagnostics.incidents,
        .permissions = permissions,
        .bundle = areas.diagnostics.bundle,
        .upload = areas.diagnostics.upload,
        .viewerLogFile = services.logger().viewerFile(),
        .configFolder = Paths::configDirectory(),
        .cliInstallerBaseURL = DeploymentCliInstaller::current().baseURL,
        .browserStoreURL = DeploymentBrowserExtension::current().storeURL,
        .deviceName = QSysInfo::machineHostName(),
        .chatConnected =
            [&engine] {
              return engine.connectionState().kind == WSConnectionState::Kind::connected;
            },
        // Desktop entries and the window list are read off the main thread.
        .loadApplications =
            [&applications, context](SettingsWebAdapter::ApplicationsDone done) {
              runInBackground(
                  BackgroundPool::ui, context,
                  [&applications] {
                    return InstalledApplications::withRunning(
                        InstalledApplications::scan(applications.list()), applications,
                        DesktopControl::system().windows(), QCoreApplication::applicationPid());
                  },
                  std::move(done));
            },
        .chooseDiagnosticDestination =
            [](SettingsWebAdapter::DestinationDone done) {
              const QString name = QStringLiteral("velto-diagnostics-") +
                                   QUuid::createUuid().toString(QUuid::Id128).left(8) +
                                   QStringLiteral(".zip");
              auto* dialog =
                  new QFileDialog(nullptr, QStringLiteral("导出诊断包"),
                                  QDir::home().filePath(name), QStringLiteral("Zip (*.zip)"));
              dialog->setAcceptMode(QFileDialog::AcceptSave);
              dialog->setAttribute(Qt::WA_DeleteOnClose);
              auto once = std::make_shared<SettingsWebAdapter::DestinationDone>(std::move(done));
              const auto deliver = [once](std::optional<QString> file) {
                if (auto taken = std::exchange(*once, nullptr)) taken(std::move(file));
              };
              QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                               [deliver](const QString& file) { deliver(file); });
              QObject::connect(dialog, &QFileDialog::finished, dialog,
                               [deliver](int) { deliver(std::nullopt); });
              dialog->open();
            },
        .openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); },
        // The page shows in the main window, the one the user is in as they click.
        .openFolder = [](const QString& folder) { FolderPathSheet::openOrShow(folder, nullptr); },
        .openPersonaPage = [&persona](const QString& route) { persona.openPersonaPage(route); },
        .schedule = {},
    };
  }
};
