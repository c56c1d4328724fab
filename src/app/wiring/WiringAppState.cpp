#include "app/AppServices.h"
#include "app/wiring/Shell.h"

#include "api/ServerlessAPIClient.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QPointer>

namespace Wiring {

// No area behind the app state's unbound ports and reset slots exists yet; each one's wiring
// goes here as it lands (the wiring test lists what is still missing).
void wireAppState(AppServices& services) {
  AppState& state = services.state();
  services.logger().setUnionIdProvider(state.unionIdReader());
  // The authorisation starts on the main thread, and not at all once the state is gone.
  services.client().reauthHandler = [state = QPointer<AppState>(&state)] {
    postToMain(state, [state] { state->startFeishuOAuth(); });
  };
  services.client().reauthGaveUp = [state = QPointer<AppState>(&state)] {
    postToMain(state, [state] {
      state->showBubble(QStringLiteral("登录授权多次仍未生效，相关操作已失败，请退出后重新登录"),
                        BubbleColor::error, 5);
    });
  };
}

}  // namespace Wiring
