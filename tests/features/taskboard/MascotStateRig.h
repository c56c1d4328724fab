#pragma once

#include "core/Background.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "support/ClientRig.h"

#include <QNetworkAccessManager>

#include <memory>

// The app state that the mascot's views read, on the rig's fake service, configuration and
// clock; its delayed steps go to `schedule` (none: the main thread's timers).
class MascotStateRig : public ClientRig {
 protected:
  [[nodiscard]] bool startState(DelayScheduler schedule = {}) {
    if (!startRig()) return false;
    makeClient();
    features = std::make_unique<FeatureConfigService>(*config, *settings, *client, session);
    state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings, session,
                                       clock, std::move(schedule));
    return true;
  }

  QNetworkAccessManager session;
  std::unique_ptr<FeatureConfigService> features;
  std::unique_ptr<AppState> state;
};
