// Personas: the sync of the folders bound on the persona page, started with the app's launch
// hooks and following the sign-in state, the system's wake and the network's return.
#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/ShellPorts.h"
#include "app/wiring/Features.h"
#include "state/AppState.h"
#include "workspace/personas/PersonaFolderSyncer.h"
#include "workspace/personas/PersonaWakeSources.h"

namespace Wiring {

namespace {

// The folder sync starts once, after the other persona services, and follows the sign-in and
// the system's wake-ups.
class PersonaSyncStart : public ShellStart {
 public:
  explicit PersonaSyncStart(AppServices& services) : services_(services) {}
  void start() override {
    PersonaFolderSyncer& syncer = services_.features().personaFolderSyncer();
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
  services.shellPorts().personaSync.bind(std::make_shared<PersonaSyncStart>(services));
}

}  // namespace Wiring
