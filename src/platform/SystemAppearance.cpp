#include "platform/SystemAppearance.h"

#include "platform/PortalSystemAppearance.h"

SystemAppearance& SystemAppearance::shared() {
  static PortalSystemAppearance* appearance = new PortalSystemAppearance();
  return *appearance;
}
