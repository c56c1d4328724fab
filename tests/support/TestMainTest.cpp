// What the test main gives every case of a program.
#include "support/TestEnvironment.h"

#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Set by the first case below, read by the second.
QPointer<QTimer> retired;
bool firedAfterItsCase = false;

TEST(TestMainBetweenCases, AnObjectACaseDeletesLaterIsGoneBeforeTheNextCase) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [] { firedAfterItsCase = true; });
  timer->start(0);
  timer->deleteLater();
  retired = timer;
}

TEST(TestMainBetweenCases, TheNextCaseMeetsNoneOfItsTimers) {
  EXPECT_TRUE(retired.isNull());
  waitUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(firedAfterItsCase);
}

}  // namespace
