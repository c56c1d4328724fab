#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

QString temporaryHome() {
  return qEnvironmentVariable("HOME");
}

QString writeHomeFile(const QString& name, const QByteArray& bytes) {
  const QString path = QDir(temporaryHome()).filePath(name);
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(bytes);
  return path;
}

// Not QTest::qWaitFor: it sleeps 10 ms between rounds of events, and the web engine's browser
// side, the sockets and the child processes deliver their work on this thread, so every step of
// a page load or a round trip waited out those sleeps. This waits for the next event instead,
// with a timer that wakes it to look at the clock. Not a nested QEventLoop either: once anything
// has called quit(), every later exec() returns at once.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (done()) return true;
  const QDeadlineTimer deadline(timeout);
  QTimer wake;
  wake.start(5);
  while (true) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // As qWaitFor does: objects deleted later go now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (done()) return true;
    if (deadline.hasExpired()) return false;
  }
}
