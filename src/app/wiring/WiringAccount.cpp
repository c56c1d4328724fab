#include "app/AppServices.h"
#include "app/wiring/Shell.h"

#include "account/OAuthManager.h"
#include "state/AppState.h"

#include <QPointer>

namespace Wiring {

namespace {

// The app state hears the outcome as the credentials or the error's description; nothing
// starts once the manager is gone.
class StateAuthorization final : public AppStateAuthorization {
 public:
  explicit StateAuthorization(OAuthManager& oauth) : oauth_(&oauth) {}
  void start(const QString& tenantCode, std::function<void(const Result&)> done) override {
    if (!oauth_) return;
    oauth_->startAuthorization(tenantCode, [done](const Outcome<OAuthData>& outcome) {
      if (outcome.isOk())
        done(outcome.value());
      else
        done(outcome.error().description);
    });
  }

 private:
  QPointer<OAuthManager> oauth_;
};

}  // namespace

void wireAccount(AppServices& services) {
  services.state().authorization().bind(std::make_shared<StateAuthorization>(services.oauth()));
}

}  // namespace Wiring
