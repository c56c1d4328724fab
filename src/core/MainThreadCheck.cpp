#include "core/MainThreadCheck.h"

#include "core/AppLogger.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <mutex>

// Whether a broken contract aborts. The test programs link a definition that returns true
// (tests/support/StrictThreadContracts.cpp), since the libraries are built once for the app and
// the tests alike; the app keeps this one.
extern "C" __attribute__((weak)) bool veltoThreadContractsAbort() {
  return false;
}

bool MainThreadCheck::isMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void MainThreadCheck::reportBreach(const char* function, const char* file, int line) {
  const QString place = QStringLiteral("%1 (%2:%3)")
                            .arg(QString::fromUtf8(function), QString::fromUtf8(file))
                            .arg(line);
  if (veltoThreadContractsAbort()) {
    std::fprintf(stderr, "Main-thread contract broken: %s called off the main thread\n",
                 place.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
  }
  static std::mutex mutex;
  static QSet<QString> reported;
  {
    std::lock_guard guard(mutex);
    if (reported.contains(place)) return;
    reported.insert(place);
  }
  AppLogger::shared().log(
      QStringLiteral("MainThread"),
      QStringLiteral("main-thread operation called off the main thread: ") + place,
      AppLogger::Level::error);
}
