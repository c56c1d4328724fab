#include "support/TestEnvironment.h"

#include <QTest>

QString temporaryHome() {
  return qEnvironmentVariable("HOME");
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
}
