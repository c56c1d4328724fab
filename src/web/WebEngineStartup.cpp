#include "web/WebEngineStartup.h"

#include "platform/WebEngineEnvironment.h"
#include "web/ShippedPages.h"

namespace WebEngineStartup {

bool usesGpu() {
  return WebEngineEnvironment::usesGpu();
}

void registerSchemes() {
  ShippedPages::registerScheme();
}

void prepare() {
  registerSchemes();
  WebEngineEnvironment::prepare();
}

}  // namespace WebEngineStartup
