// A small program around SingleInstanceGuard for the tests: started on a folder (and any
// arguments after it), it either becomes the running instance (prints "running", then, when
// another launch hands over, "activated" and a line "arguments: <its arguments after the
// folder, joined by spaces> in <its working folder>", and ends) or hands over to the running
// one (prints "handed over" and ends 0; "no answer" and 1 when nobody took it).
// With VELTO_PROBE_LEAVE_AT_ONCE set it only sends a hand-over request for its arguments and
// ends without waiting for the answer (prints "sent", or "not sent" and ends 1).
#include "app/launch/SingleInstanceGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <cstdio>

namespace {

constexpr int kWaitMs = 5000;

// The request a launch sends: "handover " and the base64 of {"arguments", "folder"}, one line.
bool sendAndLeave(const SingleInstanceGuard& guard, const QStringList& arguments) {
  QLocalSocket socket;
  socket.connectToServer(guard.socketPath());
  if (!socket.waitForConnected(kWaitMs)) return false;
  const QJsonObject request{{QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
                            {QStringLiteral("folder"), QDir::currentPath()}};
  socket.write("handover " + QJsonDocument(request).toJson(QJsonDocument::Compact).toBase64() +
               '\n');
  return socket.waitForBytesWritten(kWaitMs);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc < 2) return 2;
  SingleInstanceGuard guard(QString::fromLocal8Bit(argv[1]));
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeAt(1);
  if (qEnvironmentVariableIsSet("VELTO_PROBE_LEAVE_AT_ONCE")) {
    const bool sent = sendAndLeave(guard, arguments);
    std::puts(sent ? "sent" : "not sent");
    return sent ? 0 : 1;
  }
  if (!guard.claim()) {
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
