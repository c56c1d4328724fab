// A small program for the tests of the uncaught-exception handler: it opens a crash log in
// the folder given, installs the handler and lets an exception escape from a worker thread
// (or, with "main", from the main thread's event loop).
#include "app/UncaughtExceptionHandler.h"
#include "core/CrashLog.h"

#include <QCoreApplication>
#include <QTimer>

#include <stdexcept>
#include <thread>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 3) return 2;
  if (!CrashLog::open(QString::fromLocal8Bit(argv[1]))) return 3;
  UncaughtExceptionHandler::install();
  const bool onMain = QByteArray(argv[2]) == "main";
  QTimer::singleShot(0, [onMain] {
    if (onMain) throw std::runtime_error("磁盘已满");
    std::thread([] { throw std::runtime_error("磁盘已满"); }).join();
  });
  return QCoreApplication::exec();
}
