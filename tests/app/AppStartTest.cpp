// Starts the real Velto program on the X server of the test run, waits for its main window
// to be mapped and asks it to quit the way a desktop session would.
#include <QProcess>

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

namespace {

bool veltoWindowMapped() {
  QProcess xwininfo;
  xwininfo.start("xwininfo", {"-root", "-tree"});
  if (!xwininfo.waitForFinished(5000)) return false;
  for (const QByteArray& line : xwininfo.readAllStandardOutput().split('\n')) {
    if (line.contains("\"Velto\"") && !line.contains("has no name")) return true;
  }
  return false;
}

TEST(AppStart, ShowsItsWindowAndQuitsCleanly) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X server (xvfb-run)";
  QProcess app;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.insert("VELTO_API_BASE_URL", "http://127.0.0.1:9");
  app.setProcessEnvironment(environment);
  app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  app.start(VELTO_APP_PATH);
  ASSERT_TRUE(app.waitForStarted(10000));

  EXPECT_TRUE(velto::test::waitUntil(veltoWindowMapped, std::chrono::seconds(20)));

  app.terminate();
  ASSERT_TRUE(app.waitForFinished(10000));
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0);
}

}  // namespace
