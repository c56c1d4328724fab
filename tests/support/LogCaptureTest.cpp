// A capture keeps reading its own lines after the logger cut its file to the newer half, which
// a whole test program in one process reaches once its log passes the size limit.
#include "support/LogCapture.h"

#include "core/AppLogger.h"

#include <QFileInfo>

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

}  // namespace log_capture_test
