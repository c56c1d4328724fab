#include "ui/SystemAppearance.h"

#include "ui/PortalSystemAppearance.h"

SystemAppearance& SystemAppearance::shared() {
  static PortalSystemAppearance* appearance = new PortalSystemAppearance();
  return *appearance;
}
