#include "app/AppServices.h"
#include "app/Wiring.h"

#include "chat/engine/ToolDisplayTable.h"
#include "state/AppState.h"

#include <QPointer>

namespace Wiring {

void wireChat(AppServices& services) {
  // Nothing is loaded or fetched once the table is gone.
  AppStateHooks& hooks = services.state().hooks();
  const QPointer<ToolDisplayTable> toolDisplay(&services.toolDisplay());
  hooks.loadCachedToolDisplay = [toolDisplay] {
    if (toolDisplay) toolDisplay->loadCachedMapping();
  };
  hooks.refreshToolDisplay = [toolDisplay] {
    if (toolDisplay) toolDisplay->refreshRemoteMapping();
  };
}

}  // namespace Wiring
