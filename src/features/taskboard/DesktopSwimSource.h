#pragma once

#include "features/taskboard/PelkoAnimationService.h"

#include <functional>

class DesktopControl;

// The desktop the swim follows, read through the window layer: its windows front to back (the
// floating window itself left out), the owner of the active one and the primary screen. Where
// the layer reaches no X server (Wayland) it lists no window and the mascot rests in its corner.
class DesktopSwimSource final : public MascotDesktop {
 public:
  // `ownWindow` names the floating window (0: none yet).
  DesktopSwimSource(DesktopControl& control, std::function<quint64()> ownWindow);

  QList<SwimWindow> windowsFrontToBack() override;
  qint64 activePid() override;
  QRectF screen() override;
  QRectF availableArea() override;

 private:
  DesktopControl& control_;
  std::function<quint64()> ownWindow_;
};
