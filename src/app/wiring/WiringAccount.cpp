#include "app/AppServices.h"
#include "app/wiring/Wiring.h"

#include "account/OAuthManager.h"
#include "state/AppState.h"

#include <QPointer>

namespace Wiring {

void wireAccount(AppServices& services) {
  // The app state hears the outcome as the credentials or the error's description; nothing
  // starts once the manager is gone.
  services.state().hooks().startAuthorization =
      [oauth = QPointer<OAuthManager>(&services.oauth())](
          const QString& tenantCode,
          std::function<void(const AppStateHooks::OAuthResult&)> completion) {
        if (!oauth) return;
        oauth->startAuthorization(tenantCode, [completion](const Outcome<OAuthData>& outcome) {
          if (outcome.isOk())
            completion(outcome.value());
          else
            completion(outcome.error().description);
        });
      };
}

}  // namespace Wiring
