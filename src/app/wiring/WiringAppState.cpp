#include "app/AppServices.h"
#include "app/BubbleNoticeBook.h"
#include "app/WriteFailureNotices.h"
#include "app/wiring/Shell.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngine.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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
  // Kept from the start, so a notice said before the first window, or while none is open, is
  // still there for the strip.
  BubbleNoticeBook::of(state);
  auto* failures = new WriteFailureNotices(
      [&state](const QString& notice) { state.showBubble(notice, BubbleColor::error, 6); },
      [] {
        static const QElapsedTimer steady = [] {
          QElapsedTimer started;
          started.start();
          return started;
        }();
        return steady.elapsed();
      },
      &state);
  using Kind = WriteFailureNotices::Kind;
  QObject::connect(&services.settings(), &SettingsStore::writeFailed, failures,
                   [failures](const QString& folder, const QString& cause) {
                     failures->report(Kind::settings, folder, cause);
                   });
  QObject::connect(&services.config(), &ConfigManager::writeFailed, failures,
                   [failures](const QString& folder, const QString& cause) {
                     failures->report(Kind::account, folder, cause);
                   });
  QObject::connect(&services.chatEngine(), &WebSocketChatService::cacheWriteFailed, failures,
                   [failures](const QString& folder, const QString& cause) {
                     failures->report(Kind::sessionCache, folder, cause);
                   });
}

}  // namespace Wiring
