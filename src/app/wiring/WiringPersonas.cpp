// Personas: the sync of the folders bound on the persona page, started with the app's launch
// hooks and following the sign-in state, the system's wake and the network's return.
#include "agent/server/ScopedPath.h"
#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "app/ShellHooks.h"
#include "app/wiring/Wiring.h"
#include "platform/Clock.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "workspace/personas/PersonaFolderSyncer.h"
#include "workspace/personas/PersonaWakeSources.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

namespace Wiring {

namespace {

const QString kSyncerName = QStringLiteral("PersonaFolderSyncer");

std::optional<QString> pickPersonaFolder() {
  if (QWidget* window = QApplication::activeWindow()) window->raise();
  QFileDialog dialog(
      nullptr, QStringLiteral("选一个文件夹：里面的文档（md / txt / pdf / Office…）会同步进你的"
                              "分身，本机文件一个字节不动"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("关联"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

}  // namespace

PersonaFolderSyncer& personaFolderSyncer(AppServices& services) {
  AppState& state = services.state();
  if (auto* found = state.findChild<PersonaFolderSyncer*>(kSyncerName, Qt::FindDirectChildrenOnly))
    return *found;
  PersonaFolderSyncer::Environment environment;
  environment.pickFolder = pickPersonaFolder;
  environment.isProtectedLocation = [](const QString& canonical) {
    return ScopedPath::isProtectedLocation(canonical, ScopedPath::canonicalHome());
  };
  environment.owner = &services.config();
  auto* syncer =
      new PersonaFolderSyncer(services.client(), sharedNetworkSession(),
                              PersonaLocalLedgerStore(PersonaLocalLedgerStore::defaultDirectory()),
                              Clock::system(), {}, environment, &state);
  syncer->setObjectName(kSyncerName);
  return *syncer;
}

namespace {

// The folder sync starts once, after the other persona services, and follows the sign-in and
// the system's wake-ups.
class PersonaSyncStart : public ShellStart {
 public:
  explicit PersonaSyncStart(AppServices& services) : services_(services) {}
  void start() override {
    PersonaFolderSyncer& syncer = personaFolderSyncer(services_);
    if (syncer.isStarted()) return;
    syncer.start();
    AppState& state = services_.state();
    QObject::connect(&state, &AppState::isAuthenticatedChanged, &syncer,
                     [&syncer, &state] { syncer.setAuthenticated(state.isAuthenticated()); });
    syncer.setAuthenticated(state.isAuthenticated());
    auto* wake = new PersonaWakeSources(&syncer);
    QObject::connect(wake, &PersonaWakeSources::woke, &syncer, &PersonaFolderSyncer::systemWoke);
    QObject::connect(wake, &PersonaWakeSources::reachabilityChanged, &syncer,
                     &PersonaFolderSyncer::networkReachabilityChanged);
    wake->start();
  }

 private:
  AppServices& services_;
};

}  // namespace

void wirePersonas(AppServices& services) {
  services.shellHooks().personaSync.bind(std::make_shared<PersonaSyncStart>(services));
}

}  // namespace Wiring
