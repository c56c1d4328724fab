#include "web/WebEngineStartup.h"

#include "platform/WebEngineEnvironment.h"
#include "web/ShippedPages.h"

namespace WebEngineStartup {

void registerSchemes() {
  ShippedPages::registerScheme();
}

void prepare() {
  registerSchemes();
  WebEngineEnvironment::prepare();
}

}  // namespace WebEngineStartup
