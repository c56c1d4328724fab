#include "app/AppDiagnostics.h"
#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/SettingsArea.h"
#include "app/wiring/Shell.h"
#include "app/wiring/Web.h"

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
#include "workspace/personas/PersonaDelegateService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QSysInfo>
#include <QUuid>

#include <memory>

namespace Wiring {

namespace {}  // namespace

QWidget* makePreferencesView(AppServices& services) {
  SettingsWebAdapter& adapter = services.features().settings().adapter;
  WebSocketChatService& engine = services.chatEngine();
  const auto content = [&services, &adapter, &engine](PreferencesView::Tab tab) -> QWidget* {
    switch (tab) {
      case PreferencesView::Tab::general: {
        auto* general = new GeneralPrefsTab({
            .state = services.state(),
            .theme = services.theme(),
            .config = services.config(),
            .defaults = services.settings(),
            .bridge = services.features().browserBridge(),
            .grants = services.computerUse().grants(),
            .connectionText = [&adapter] { return adapter.connectionText(); },
            .makeVoicePicker = [&services]() -> QWidget* {
              return new VoiceReadingPicker({.voice = services.features().voice(),
                                             .defaults = services.settings(),
                                             .theme = services.theme()});
            },
        });
        QObject::connect(&engine, &WebSocketChatService::connectionStateChanged, general,
                         &GeneralPrefsTab::refreshConnection);
        return general;
      }
      case PreferencesView::Tab::cliKeys:
        return new CliKeysPrefsTab(services.features().cliKeys(), services.theme(),
                                   DeploymentCliInstaller::current().baseURL);
      case PreferencesView::Tab::about: {
        UpdateCheckService& updates = services.updates();
        auto* service = dynamic_cast<UpdateService*>(&updates);
        return new AboutPrefsTab({
            .updates = updates,
            .theme = services.theme(),
            .version = BuildInfo::shortVersion(),
            .build = BuildInfo::buildNumber(),
            .buildDate = BuildInfo::buildDate(),
            .buildSHA = BuildInfo::buildSHA(),
            .retryDownload = service
                                 ? std::function<void()>([service] { service->retryDownload(); })
                                 : std::function<void()>(),
        });
      }
      case PreferencesView::Tab::diagnostics:
        return new DiagnosticsPrefsTab({
            .state = services.state(),
            .theme = services.theme(),
            .context = services.diagnostics(),
            .incidents = services.features().diagnostics().incidents,
            .permissions = services.features().settings().permissions,
            .bundle = services.features().diagnostics().bundle,
            .upload = services.features().diagnostics().upload,
            .logFolder = Paths::logDirectory(),
        });
      case PreferencesView::Tab::schedules: {
        TaskPollingService& runner = services.taskRunner();
        return new SchedulesPrefsTab({
            .api = services.client(),
            .config = services.config(),
            .theme = services.theme(),
            .runnerRunning = [&runner] { return runner.isPolling(); },
        });
      }
    }
    return nullptr;
  };
  PersonaDelegateService& persona = services.features().personaDelegate();
  return new PreferencesView({
      .state = services.state(),
      .theme = services.theme(),
      .updates = services.updates(),
      .content = content,
      .openPersonaPage = [&persona](const QString& route) { persona.openPersonaPage(route); },
  });
}

QWidget* makeSettingsView(AppServices& services) {
  // Without the web engine's hosts (tests, no engine) the native settings stand alone.
  EmbeddedWebHost* host = settingsSiteHost();
  if (!host) return makePreferencesView(services);
  services.features().settings().page->attach(*host);
  PersonaDelegateService& persona = services.features().personaDelegate();
  return new SettingsPageView({
      .state = services.state(),
      .host = *host,
      .defaults = services.settings(),
      .theme = services.theme(),
      .makeNativeView = [&services] { return makePreferencesView(services); },
      .openPersonaPage = [&persona](const QString& route) { persona.openPersonaPage(route); },
      .schedule = {},
  });
}

void wireSettings(AppServices& services) {
  // Nothing in it runs until a settings page or view asks. A sign-out or a team switch ends its
  // page's context at once rather than at the next tick.
  SettingsArea* area = &services.features().settings();
  area->adapter.pageChannel().bind(area->page);
  services.features().webHostNeighbours()->settingsPage.bind(area->page->bridge());
  AppState& state = services.state();
  SettingsWebAdapter& adapter = area->adapter;
  const auto ownerChanged = [&adapter] { adapter.pushChange(); };
  QObject::connect(&state, &AppState::tenantSwitched, area, ownerChanged);
  QObject::connect(&state, &AppState::identityCleared, area, ownerChanged);
}

}  // namespace Wiring
