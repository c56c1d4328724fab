#pragma once

#include "state/AppState.h"

#include <QPointer>

namespace Wiring {

// A port whose toasts show as the app state's bubble while the state lives. `Port` declares
// showBubble(message, colour, seconds); a port with more to answer derives from this and uses
// `state_`.
template <typename Port>
class StateBubbles : public Port {
 public:
  explicit StateBubbles(AppState& state) : state_(&state) {}

  void showBubble(const QString& message, BubbleColor color, double seconds) override {
    if (state_) state_->showBubble(message, color, seconds);
  }

 protected:
  QPointer<AppState> state_;
};

}  // namespace Wiring
