// Starts the real Velto program on the X server of the test run, waits for its main window
// to be mapped, launches it once more (the second launch must hand over and leave) and asks
// the first to quit the way a desktop session would.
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

// The program on the X server of the test run, in the test's HOME, with an unreachable service.
void startVelto(QProcess& app) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.insert("VELTO_API_BASE_URL", "http://127.0.0.1:9");
  app.setProcessEnvironment(environment);
  app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  app.start(VELTO_APP_PATH);
}

TEST(AppStart, ShowsItsWindowAndQuitsCleanly) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X server (xvfb-run)";
  QProcess app;
  startVelto(app);
  ASSERT_TRUE(app.waitForStarted(10000));

  EXPECT_TRUE(waitUntil(veltoWindowMapped, std::chrono::seconds(20)));

  // A second launch hands over to this one and leaves.
  QProcess second;
  startVelto(second);
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(app.state(), QProcess::Running);

  app.terminate();
  ASSERT_TRUE(app.waitForFinished(10000));
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0);
}

}  // namespace
