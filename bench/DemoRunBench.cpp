// The Velto program against velto-demo-service, each in its own process, measured as a user
// meets it: start-up to the login window painted and the memory then, sign-in to the main
// window, a 5,000-message conversation opened, and a reply of 2,000 chunks streamed (the
// program's CPU time and the message list's paints meanwhile), with the whole process tree's
// memory once signed in and idle, process by process, beside that of a bare web page window
// (bench_bare_web_window), the least any program showing a page with this web engine holds. As
// root the web engine runs without its sandbox, as in `scripts/run --demo`. Needs a display and
// the build's test hook: `xvfb-run -a build/bench/bench_demo_run [runs]`.
#include "DemoRunFigures.h"
#include "ProcessTreeReport.h"
#include "platform/ProcessMemory.h"
#include "support/BuildPaths.h"
#include "support/DemoAppProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

using DemoRunFigures::failed;
using DemoRunFigures::Figures;

// This process's environment with HOME and the XDG folders in `home`, and the X platform.
QProcessEnvironment freshHome(const QTemporaryDir& home) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home.path());
  for (const char* variable :
       {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
    environment.insert(QString::fromLatin1(variable), home.filePath(QString::fromLatin1(variable)));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  return environment;
}

// Start-up to the login window painted and the memory then, as the program's own probe
// reports them (it quits after reporting), in a fresh HOME.
bool measureStartup(Figures& figures) {
  QTemporaryDir home;
  QProcessEnvironment environment = freshHome(home);
  environment.insert(QStringLiteral("VELTO_API_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
  environment.insert(QStringLiteral("VELTO_STARTUP_PROBE"), QStringLiteral("1"));
  QProcess program;
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  program.start(QString::fromStdString(velto::test::buildPath(VELTO_PROGRAM)), QStringList());
  if (!program.waitForFinished(60000)) return failed("start-up probe");
  const QRegularExpressionMatch match =
      QRegularExpression(QStringLiteral("startup_ms=(\\d+).*pss_kb=(\\d+)"))
          .match(QString::fromUtf8(program.readAllStandardOutput()));
  if (!match.hasMatch()) return failed("start-up probe output");
  figures["start_to_login_ms"] = match.captured(1).toDouble();
  figures["login_pss_mb"] = match.captured(2).toDouble() / 1024;
  return true;
}

// A bare web page window in a fresh HOME: the whole tree's memory 5 s after its page loaded.
bool measureBareWebWindow(Figures& figures) {
  QTemporaryDir home;
  QProcessEnvironment environment = freshHome(home);
  QProcess program;
  program.setProcessEnvironment(environment);
  program.setStandardErrorFile(QProcess::nullDevice());
  program.start(QString::fromStdString(velto::test::buildPath(VELTO_BARE_WEB_WINDOW_PROGRAM)),
                QStringList());
  QElapsedTimer clock;
  clock.start();
  bool loaded = false;
  while (!loaded && clock.elapsed() < 60000 && program.state() != QProcess::NotRunning) {
    if (!program.canReadLine()) {
      program.waitForReadyRead(200);
      continue;
    }
    loaded = program.readLine().startsWith("startup step=page_loaded");
  }
  std::optional<ProcessMemory> tree;
  if (loaded) {
    QThread::sleep(5);
    tree = ProcessMemory::ofTree(program.processId());
  }
  const QList<qint64> descendants = ProcessMemory::descendants(program.processId());
  program.terminate();
  if (!program.waitForFinished(10000)) program.kill();
  program.waitForFinished();
  for (const qint64 descendant : descendants) ::kill(pid_t(descendant), SIGKILL);
  if (!tree) return failed("bare web window");
  figures["bare_web_window_tree_pss_mb"] = double(tree->pssKiB) / 1024;
  figures["bare_web_window_processes"] = double(1 + descendants.size());
  return true;
}

// Far less than anyone takes to type a phone number and a six-digit code.
constexpr int kTypingPauseMs = 1500;

bool measureOnce(Figures& figures) {
  if (!measureStartup(figures) || !measureBareWebWindow(figures)) return false;
  DemoAppProcess app;
  const QString failure =
      app.start(QString::fromStdString(velto::test::buildPath(VELTO_PROGRAM)),
                QString::fromStdString(velto::test::buildPath(VELTO_DEMO_SERVICE_PROGRAM)));
  if (!failure.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(failure));
    return false;
  }

  // Sign-in: from the code's Return to the team picker, and from its confirmation to the main
  // window; the user's own time in between is not counted.
  if (!(app.waitShown("login-tabs", 30s) && app.click("login-tabs", 0.25) &&
        app.waitShown("phone-field", 15s) && app.type("phone-field", "13800138000") &&
        app.click("send-code-button") && app.waitShown("code-field", 15s) &&
        app.type("code-field", "123456")))
    return failed("phone and code");
  // A person takes seconds over the phone number and the code; the launch's deferred work (the
  // signed-in program, set up from the first click) is done by the time they press Return.
  QTest::qWait(kTypingPauseMs);
  QElapsedTimer clock;
  clock.start();
  if (!(app.key("code-field", "Return") && app.waitShown("tenant-picker", 20s)))
    return failed("team picker");
  double signIn = double(clock.elapsed());
  if (!app.click("confirm-button")) return failed("team confirmation");
  clock.restart();
  if (!(app.waitShown("composer-editor", 20s) && app.waitShown("五千条消息", 20s)))
    return failed("main window");
  figures["sign_in_to_team_picker_ms"] = signIn;
  figures["team_picker_to_main_window_ms"] = double(clock.elapsed());
  figures["sign_in_to_main_window_ms"] = signIn + double(clock.elapsed());

  const std::optional<qint64> pid = app.programPid();
  if (!pid) return failed("program pid");
  // Signed in and left alone: the whole tree, the web engine's processes included, once the
  // start-up's deferred work (the side panel's prewarm) has run.
  QTest::qWait(5000);
  const std::optional<ProcessMemory> idle = ProcessMemory::ofTree(*pid);
  if (!idle) return failed("signed-in memory");
  figures["signed_in_idle_tree_pss_mb"] = double(idle->pssKiB) / 1024;
  const QList<qint64> descendants = ProcessMemory::descendants(*pid);
  figures["signed_in_idle_processes"] = double(1 + descendants.size());
  for (const qint64 process : QList<qint64>{*pid} + descendants)
    std::printf("signed in idle: %s\n", ProcessTreeReport::line(process).c_str());
  clock.restart();
  if (!(app.click("五千条消息") && app.waitText("ChatMessagesScrollView", "第 2500 次回答", 30s)))
    return failed("long conversation");
  figures["long_session_first_screen_ms"] = double(clock.elapsed());
  QTest::qWait(1000);
  figures["long_session_pss_mb"] = double(processPssKiB(*pid).value_or(0)) / 1024;

  app.ask({{"command", "paints"}, {"name", "ChatMessagesScrollView"}});
  const long long cpuBefore = processCpuMs(*pid).value_or(0);
  clock.restart();
  if (!(app.type("composer-editor", "来一段长回复") && app.key("composer-editor", "Return")))
    return failed("typing the long reply's request");
  // Looked for four times a second: the program's own cost is what is measured.
  if (!(app.waitText("ChatMessagesScrollView", "（报告完）", 120s, 250ms)))
    return failed("long reply");
  const double seconds = double(clock.elapsed()) / 1000;
  const long long cpuAfter = processCpuMs(*pid).value_or(0);
  const int paints =
      app.ask({{"command", "paints"}, {"name", "ChatMessagesScrollView"}}).value("paints").toInt();
  figures["stream_seconds"] = seconds;
  figures["stream_cpu_percent"] = double(cpuAfter - cpuBefore) / 10 / seconds;
  figures["stream_list_paints_per_second"] = paints / seconds;
  app.stop();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  return DemoRunFigures::runAndReport(argc, argv, measureOnce);
}
