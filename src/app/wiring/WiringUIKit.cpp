#include "app/AppServices.h"
#include "app/wiring/Shell.h"

#include "state/AppState.h"
#include "ui/ImageExportCodec.h"

#include <QPointer>

namespace Wiring {

void wireUIKit(AppServices& services) {
  // The kit's toasts are the app state's bubble; none once the state is gone.
  ImageExportCodec::bubblePresenter = [state = QPointer<AppState>(&services.state())](
                                          const QString& message, BubbleColor color, int seconds) {
    if (state) state->showBubble(message, color, seconds);
  };
}

}  // namespace Wiring
