#include "app/AppServices.h"
#include "app/MainWindowManager.h"
#include "app/Wiring.h"

#include "state/AppState.h"

#include <QPointer>

namespace Wiring {

void wireShell(AppServices& services) {
  // The app state brings the app forward (after a sign-in, for the settings); nothing once the
  // window manager is gone.
  services.state().hooks().activateApp = [windows =
                                              QPointer<MainWindowManager>(&services.windows())] {
    if (windows) windows->activateApp();
  };
}

}  // namespace Wiring
