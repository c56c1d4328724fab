// What the web engine needs before the test main makes the application: the shipped pages'
// scheme, one GL context shared with the windows, and (as root) no sandbox.
#include "web/ShippedPages.h"

#include <QCoreApplication>

#include <unistd.h>

namespace {

const bool prepared = [] {
  ShippedPages::registerScheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  return true;
}();

}  // namespace
