#include "web/WebEngineStartup.h"

#include "web/ShippedPages.h"

#include <QCoreApplication>

namespace WebEngineStartup {

bool usesGpu() { return qEnvironmentVariableIntValue("VELTO_GPU_RENDERING") == 1; }

void prepare() {
  ShippedPages::registerScheme();
  if (usesGpu()) {
    // Web views share one GL context with the windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return;
  }
  // Without a GL integration the engine makes no context at start (on a software GL that
  // context alone cost 0.5 s and 40 MB), and Qt Quick, which hosts each page, draws in software.
  if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
}

}  // namespace WebEngineStartup
