// A small program around SingleInstanceGuard for the tests: started on a folder (and any
// arguments after it), it either becomes the running instance (prints "running", then, when
// another launch hands over, "activated" and a line "arguments: <its arguments after the
// folder, joined by spaces> in <its working folder>", and ends) or hands over to the running
// one (prints "handed over" and ends 0; "no answer" and 1 when nobody took it).
#include "app/SingleInstanceGuard.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc < 2) return 2;
  SingleInstanceGuard guard(QString::fromLocal8Bit(argv[1]));
  if (!guard.claim()) {
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeAt(1);
    const bool handedOver = guard.handOverToRunningInstance(arguments, QDir::currentPath());
    std::puts(handedOver ? "handed over" : "no answer");
    return handedOver ? 0 : 1;
  }
  QObject::connect(&guard, &SingleInstanceGuard::handOverReceived, &application,
                   [](const QStringList& arguments, const QString& folder) {
                     std::puts("activated");
                     std::printf("arguments: %s in %s\n",
                                 qPrintable(arguments.mid(1).join(QLatin1Char(' '))),
                                 qPrintable(folder));
                     std::fflush(stdout);
                     QCoreApplication::quit();
                   });
  std::puts("running");
  std::fflush(stdout);
  return QCoreApplication::exec();
}
