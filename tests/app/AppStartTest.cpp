// Starts the real Velto program on the X server of the test run, waits for its main window
// to be mapped with the app's icon, launches it once more (the second launch must hand over and
// leave) and asks the first to quit the way a desktop session would; the program logs its launch
// and its quit in order, into the test's HOME. A crash at the login window leaves its crash log
// there.
#include <QProcess>

#include <gtest/gtest.h>

#include "core/CrashCapture.h"
#include "platform/BuildInfo.h"
#include "support/BuildPaths.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <csignal>

#include <unistd.h>

namespace {

QByteArray outputOf(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(5000)) return {};
  return process.readAllStandardOutput();
}

// The window titled "Velto" of this process that is on the screen, or none. Tests running at
// once share the X server, so another test's Velto window must not count: a second launch
// started before this program claimed its instance would become the running one.
QString veltoWindowMapped(qint64 pid) {
  for (const QByteArray& line : outputOf("xwininfo", {"-root", "-tree"}).split('\n')) {
    if (!line.contains("\"Velto\"")) continue;
    const QString window = QString::fromLatin1(line.trimmed().split(' ').value(0));
    const QByteArray owner = outputOf("xprop", {"-id", window, "_NET_WM_PID"});
    if (!owner.trimmed().endsWith(" " + QByteArray::number(pid))) continue;
    if (outputOf("xwininfo", {"-id", window}).contains("Map State: IsViewable")) return window;
  }
  return {};
}

// The threads' stacks of a process that does not end, for the failure message (empty without
// gdb).
QString stacksOf(qint64 pid) {
  QProcess gdb;
  gdb.start("gdb", {"-batch", "-ex", "thread apply all bt 16", "-p", QString::number(pid)});
  if (!gdb.waitForFinished(60000)) return {};
  return QString::fromLocal8Bit(gdb.readAllStandardOutput());
}

// The program on the X server of the test run, in the test's HOME, with an unreachable service.
void startVelto(QProcess& app) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.insert("VELTO_API_BASE_URL", "http://127.0.0.1:9");
  // The web engine starts with the app; as root only without its sandbox.
  if (::geteuid() == 0) environment.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
  app.setProcessEnvironment(environment);
  app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  app.start(QString::fromStdString(velto::test::buildPath(VELTO_APP_PATH)));
}

TEST(AppStart, ShowsItsWindowAndQuitsCleanly) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X server (xvfb-run)";
  const QString logFolder =
      QDir(qEnvironmentVariable("XDG_STATE_HOME")).filePath(QStringLiteral("Corvana"));
  const qsizetype linesBefore = LogCapture::messagesInFolder(logFolder, "App").size();
  QProcess app;
  startVelto(app);
  ASSERT_TRUE(app.waitForStarted(10000));

  QString window;
  ASSERT_TRUE(waitUntil([&] { return !(window = veltoWindowMapped(app.processId())).isEmpty(); },
                        std::chrono::seconds(60)));
  // The window carries the app's icon itself, for the window managers and task bars that show
  // a window's own icon instead of the desktop entry's.
  const QByteArray icon = outputOf("xprop", {"-id", window, "_NET_WM_ICON"});
  EXPECT_TRUE(icon.startsWith("_NET_WM_ICON(CARDINAL) = ")) << icon.left(200).toStdString();

  // A second launch hands over to this one and leaves. The bound is generous: on a loaded
  // machine loading the program alone can take many seconds, and its speed is benchmarked.
  QProcess second;
  startVelto(second);
  ASSERT_TRUE(second.waitForFinished(60000)) << stacksOf(second.processId()).toStdString();
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(app.state(), QProcess::Running);

  app.terminate();
  ASSERT_TRUE(app.waitForFinished(10000));
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0);

  const QStringList lines = LogCapture::messagesInFolder(logFolder, "App").mid(linesBefore);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.front(), "应用启动");
  EXPECT_TRUE(lines.contains("浮动窗口初始化完成"));
  EXPECT_EQ(lines.back(), "应用即将退出");
}

TEST(AppStart, ACrashAtTheLoginWindowLeavesItsCrashLog) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs an X server (xvfb-run)";
  const QDir crashes(CrashCapture::crashesDirectory());
  const QStringList before = crashes.entryList({QStringLiteral("crash-*.log")}, QDir::Files);
  QProcess app;
  startVelto(app);
  ASSERT_TRUE(app.waitForStarted(10000));
  // Signed out and untouched, the window shows the login alone: the signed-in part is not loaded.
  ASSERT_TRUE(waitUntil([&app] { return !veltoWindowMapped(app.processId()).isEmpty(); },
                        std::chrono::seconds(60)));
  ::kill(pid_t(app.processId()), SIGSEGV);
  ASSERT_TRUE(app.waitForFinished(10000));
  EXPECT_EQ(app.exitStatus(), QProcess::CrashExit);

  QStringList added = crashes.entryList({QStringLiteral("crash-*.log")}, QDir::Files);
  for (const QString& name : before) added.removeAll(name);
  ASSERT_EQ(added.size(), 1);
  QFile log(crashes.filePath(added.front()));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QByteArray text = log.readAll();
  EXPECT_TRUE(text.contains("=== NATIVE SIGNAL CRASH ===")) << text.toStdString();
  EXPECT_TRUE(text.contains("signal=11")) << text.toStdString();
}

// Asked in a terminal with no display, the program answers and ends before it makes its
// application object (which would abort without a display) or opens any window.
TEST(AppStart, VersionAndHelpAnswerWithoutADisplay) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    environment.remove(name);
  const struct {
    QStringList arguments;
    QByteArray starts;
  } cases[] = {
      {{"--version"}, "Velto " + BuildInfo::shortVersion().toUtf8() + " (build "},
      {{"--help"}, "Usage: velto "},
      {{"-h"}, "Usage: velto "},
  };
  for (const auto& c : cases) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QString::fromStdString(velto::test::buildPath(VELTO_APP_PATH)), c.arguments);
    ASSERT_TRUE(program.waitForFinished(30000)) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(program.exitCode(), 0) << c.arguments.join(' ').toStdString();
    EXPECT_TRUE(program.readAllStandardOutput().startsWith(c.starts))
        << c.arguments.join(' ').toStdString();
  }
  // A mistyped option is said, with the usage, and ends with the usual code for it.
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(QString::fromStdString(velto::test::buildPath(VELTO_APP_PATH)),
                {QStringLiteral("--bogus-opt")});
  ASSERT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 2);
  const QByteArray said = program.readAllStandardError();
  EXPECT_TRUE(said.startsWith("velto: unknown option --bogus-opt\n\nUsage: velto "))
      << said.toStdString();
}

}  // namespace
