// A capture keeps reading its own lines after the logger cut its file to the newer half, which
// a whole test program in one process reaches once its log passes the size limit.
#include "support/LogCapture.h"

#include "core/AppLogger.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace log_capture_test {

qint64 logSize() {
  return QFileInfo(AppLogger::shared().logFile()).size();
}

TEST(LogCaptureTest, TheLinesSinceTheCaptureOutliveTheLogsCut) {
  const QString filler(900, u'x');
  while (logSize() < AppLogger::appLogTrimSize - 4000)
    AppLogger::shared().log(QStringLiteral("Filler"), filler);
  LogCapture log(QStringLiteral("LogCaptureTest"));
  QStringList written;
  bool cut = false;
  for (qint64 size = logSize(); !cut && written.size() < 50;) {
    written.append(QStringLiteral("line %1").arg(written.size()));
    AppLogger::shared().log(QStringLiteral("LogCaptureTest"), written.last());
    AppLogger::shared().log(QStringLiteral("Filler"), filler);
    const qint64 now = logSize();
    cut = now < size;
    size = now;
  }
  ASSERT_TRUE(cut);
  EXPECT_EQ(log.messages(), written);
}

// Within one second the logger writes the same line word for word, such as a setup's line in
// every test of a program: the capture finds its place by the lines it saw, not by its last
// line alone, so a line before the capture never comes back after the cut.
TEST(LogCaptureTest, ALineRepeatedInItsSecondDoesNotMisplaceTheCaptureAfterTheCut) {
  const QString filler(900, u'x');
  const auto fillTo = [&](qint64 size) {
    while (logSize() < size) AppLogger::shared().log(QStringLiteral("Filler"), filler);
  };
  fillTo(AppLogger::appLogTrimSize - 700'000);
  // The lines from here to the cut come in one second, more of them than the cut keeps, and
  // the line before the capture is among those it keeps.
  const qint64 second = QDateTime::currentSecsSinceEpoch();
  while (QDateTime::currentSecsSinceEpoch() == second) QThread::yieldCurrentThread();
  fillTo(AppLogger::appLogTrimSize - 300'000);
  AppLogger::shared().log(QStringLiteral("LogCaptureTest"), QStringLiteral("before"));
  fillTo(AppLogger::appLogTrimSize - 4000);
  LogCapture log(QStringLiteral("LogCaptureTest"));
  QStringList written;
  for (qint64 size = logSize(); written.size() < 50;) {
    written.append(QStringLiteral("line %1").arg(written.size()));
    AppLogger::shared().log(QStringLiteral("LogCaptureTest"), written.last());
    AppLogger::shared().log(QStringLiteral("Filler"), filler);
    const qint64 now = logSize();
    if (now < size) break;
    size = now;
  }
  ASSERT_LT(written.size(), 50);  // cut
  ASSERT_EQ(QDateTime::currentSecsSinceEpoch(), second + 1);
  EXPECT_EQ(log.messages(), written);
}

}  // namespace log_capture_test
