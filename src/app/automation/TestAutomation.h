#pragma once

#include <QObject>

class QLocalServer;
class QLocalSocket;

// A hook that only builds with VELTO_TEST_AUTOMATION, for the end-to-end tests: it listens on
// the local socket named by VELTO_AUTOMATION_SOCKET and drives the widgets as a user would,
// through Qt's own input events. One JSON request per line, one JSON answer per line.
class TestAutomation : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* socketVariable = "VELTO_AUTOMATION_SOCKET";

  // Starts listening when the variable is set; nothing otherwise.
  static void startFromEnvironment(QObject* parent);

 private:
  explicit TestAutomation(QLocalServer* server, QObject* parent);
  void serve(QLocalSocket* socket);

  QLocalServer* server_;
};
