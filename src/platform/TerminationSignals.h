#pragma once

class QObject;

// Turns SIGTERM, SIGINT and SIGHUP into an orderly QCoreApplication::quit(), so that a
// desktop session ending or a Ctrl-C runs the same shutdown as the Quit command.
struct TerminationSignals {
  static void quitApplicationOnSignal(QObject* parent);
};
