#include "ui/FontWarmUp.h"

#include <QFontDatabase>

#include <fontconfig/fontconfig.h>

FontWarmUp FontWarmUp::configuration() {
  // Safe beside Qt's own first call: fontconfig installs one configuration atomically.
  return FontWarmUp(std::jthread([] { FcInit(); }));
}

FontWarmUp FontWarmUp::familyList(FontWarmUp configuration) {
  return FontWarmUp(std::jthread([configuration = std::move(configuration)]() mutable {
    configuration.thread_.join();
    // Qt's font database is shared by all threads behind its own lock.
    QFontDatabase::families();
  }));
}
