// The Velto program against velto-demo-service, each in its own process, measured as a user
// meets it: start-up to the login window painted and the memory then, sign-in to the main
// window, a 5,000-message conversation opened, and a reply of 2,000 chunks streamed (the
// program's CPU time and the message list's paints meanwhile). Needs a display and the build's
// test hook: `xvfb-run -a build/bench/bench_demo_run [runs]`.
#include "support/DemoAppProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Figures = std::map<std::string, double>;

bool measureOnce(Figures& figures) {
  DemoAppProcess app;
  const QString failure =
      app.start(VELTO_PROGRAM, VELTO_DEMO_SERVICE_PROGRAM, {QStringLiteral("VELTO_STARTUP_PROBE=1")});
  if (!failure.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(failure));
    return false;
  }
  const QRegularExpression probe(QStringLiteral("startup_ms=(\\d+).*pss_kb=(\\d+)"));
  QRegularExpressionMatch match;
  if (!QTest::qWaitFor([&] { return (match = probe.match(app.programOutput())).hasMatch(); },
                       30000))
    return false;
  figures["start_to_login_ms"] = match.captured(1).toDouble();
  figures["login_pss_mb"] = match.captured(2).toDouble() / 1024;

  // Sign-in: from the code's Return to the team picker, and from its confirmation to the main
  // window; the user's own time in between is not counted.
  if (!(app.waitShown("login-tabs", 30s) && app.click("login-tabs", 0.25) &&
        app.waitShown("phone-field", 15s) && app.type("phone-field", "13800138000") &&
        app.click("send-code-button") && app.waitShown("code-field", 15s) &&
        app.type("code-field", "123456")))
    return false;
  QElapsedTimer clock;
  clock.start();
  if (!(app.key("code-field", "Return") && app.waitShown("tenant-picker", 20s))) return false;
  double signIn = double(clock.elapsed());
  if (!app.click("confirm-button")) return false;
  clock.restart();
  if (!(app.waitShown("composer-editor", 20s) && app.waitShown("五千条消息", 20s))) return false;
  figures["sign_in_to_main_window_ms"] = signIn + double(clock.elapsed());

  const std::optional<qint64> pid = app.programPid();
  if (!pid) return false;
  clock.restart();
  if (!(app.click("五千条消息") && app.waitText("message-list", "第 2500 次回答", 30s)))
    return false;
  figures["long_session_first_screen_ms"] = double(clock.elapsed());
  QTest::qWait(1000);
  figures["long_session_pss_mb"] = double(processPssKiB(*pid).value_or(0)) / 1024;

  app.ask({{"command", "paints"}, {"name", "message-list"}});
  const long long cpuBefore = processCpuMs(*pid).value_or(0);
  clock.restart();
  if (!(app.type("composer-editor", "来一段长回复") && app.key("composer-editor", "Return") &&
        app.waitText("message-list", "（报告完）", 120s)))
    return false;
  const double seconds = double(clock.elapsed()) / 1000;
  const long long cpuAfter = processCpuMs(*pid).value_or(0);
  const int paints =
      app.ask({{"command", "paints"}, {"name", "message-list"}}).value("paints").toInt();
  figures["stream_seconds"] = seconds;
  figures["stream_cpu_percent"] = double(cpuAfter - cpuBefore) / 10 / seconds;
  figures["stream_list_paints_per_second"] = paints / seconds;
  app.stop();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::map<std::string, std::vector<double>> all;
  for (int run = 0; run < runs; ++run) {
    Figures figures;
    if (!measureOnce(figures)) {
      std::fprintf(stderr, "run %d failed\n", run + 1);
      return 1;
    }
    for (const auto& [name, value] : figures) {
      std::printf("run %d %s=%.1f\n", run + 1, name.c_str(), value);
      all[name].push_back(value);
    }
  }
  for (auto& [name, values] : all) {
    std::sort(values.begin(), values.end());
    std::printf("median %s=%.1f\n", name.c_str(), values[values.size() / 2]);
  }
  return 0;
}
