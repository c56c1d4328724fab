// A small program around SingleInstanceGuard for the tests: started on a folder, it either
// becomes the running instance (prints "running", then "activated" and ends when another
// launch asks it forward) or hands over to the running one (prints "handed over" and ends 0;
// "no answer" and 1 when nobody took it).
#include "app/SingleInstanceGuard.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 2) return 2;
  SingleInstanceGuard guard(QString::fromLocal8Bit(argv[1]));
  if (!guard.claim()) {
    const bool handedOver = guard.activateRunningInstance();
    std::puts(handedOver ? "handed over" : "no answer");
    return handedOver ? 0 : 1;
  }
  QObject::connect(&guard, &SingleInstanceGuard::activationRequested, &application, [] {
    std::puts("activated");
    std::fflush(stdout);
    QCoreApplication::quit();
  });
  std::puts("running");
  std::fflush(stdout);
  return QCoreApplication::exec();
}
