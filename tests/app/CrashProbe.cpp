// A small program for the tests of the uncaught-exception handler: it opens a crash log in
// the folder given, installs the handler and lets an exception escape from a worker thread
// (or, with "main", from the main thread's event loop); with a third argument "incidents" the
// handler records into an incident log of the HOME given.
#include "app/UncaughtExceptionHandler.h"
#include "core/AppLogger.h"
#include "core/CrashLog.h"
#include "core/DiagnosticContextService.h"
#include "diagnostics/IncidentRecorder.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QTimer>

#include <stdexcept>
#include <thread>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 3 && argc != 4) return 2;
  if (!CrashLog::open(QString::fromLocal8Bit(argv[1]))) return 3;
  UncaughtExceptionHandler::install();
  if (argc == 4 && QByteArray(argv[3]) == "incidents") {
    static IncidentRecorder incidents(IncidentRecorder::defaultFile(),
                                      DiagnosticContextService::shared(), AppLogger::shared(),
                                      Clock::system());
    UncaughtExceptionHandler::useIncidentRecorder(&incidents);
  }
  const bool onMain = QByteArray(argv[2]) == "main";
  QTimer::singleShot(0, [onMain] {
    if (onMain) throw std::runtime_error("磁盘已满");
    std::thread([] { throw std::runtime_error("磁盘已满"); }).join();
  });
  return QCoreApplication::exec();
}
