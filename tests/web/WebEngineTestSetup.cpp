// What the web engine needs before the test main makes the application: the app's own start-up
// rules for pages, and (as root) no sandbox. Linked into the programs that ask for WEB_ENGINE.
#include "web/WebEngineStartup.h"

#include <QtGlobal>

#include <unistd.h>

namespace {

const bool prepared = [] {
  WebEngineStartup::prepare();
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  return true;
}();

}  // namespace
