// A small program for the tests of the termination signals: their end only says so on stdout
// and never ends the program, so only a signal's own default action can.
#include "platform/TerminationSignals.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  TerminationSignals::endApplicationOnSignal(&application, [] {
    std::fputs("ending\n", stdout);
    std::fflush(stdout);
  });
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  return QCoreApplication::exec();
}
