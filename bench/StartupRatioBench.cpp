// What Velto costs to start against a bare Qt Widgets window (bench_bare_window): each program
// runs in turn, N times (--runs N, default 3), each on an X server of its own (Xvfb) in a fresh
// HOME, Velto signed out at its login window, pointed at a closed port and with the web engine
// free to start. For each run: the milliseconds from the process's start to its first window
// painted, as the program reports it, then 5 s later the memory of the process and all its
// descendants (PSS, and the private pages). It prints the medians, Velto's over the bare
// window's as ratios, and the start-up probe's per-step figures (times from the timed runs,
// memory from one more run that reads it at each step). Needs Xvfb:
// `build/bench/bench_startup_ratio [--runs N]`.
#include "ProcessTreeReport.h"
#include "platform/ProcessMemory.h"
#include "support/BuildPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int firstWindowTimeoutMs = 60000;
constexpr unsigned long settleSeconds = 5;

struct Step {
  std::string name;
  double ms = 0;
  double pssKiB = 0;
};

struct Run {
  double firstWindowMs = 0;
  ProcessMemory tree;
  // The descendants at the measurement, as "<program> pss_kb=<n>".
  std::vector<std::string> descendants;
  ProcessMemory descendantsMemory;
  std::vector<Step> steps;
};

// An X server of its own on a free display, which it picks and tells (-displayfd).
class XServer {
 public:
  bool start() {
    server_.setStandardErrorFile(QProcess::nullDevice());
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("1920x1200x24")});
    QElapsedTimer clock;
    clock.start();
    while (!server_.canReadLine() && clock.elapsed() < 20000) server_.waitForReadyRead(500);
    bool ok = false;
    const int display = server_.readLine().trimmed().toInt(&ok);
    if (!ok) return false;
    display_ = QStringLiteral(":%1").arg(display);
    return true;
  }
  QString display() const { return display_; }
  ~XServer() {
    server_.terminate();
    if (!server_.waitForFinished(5000)) server_.kill();
    server_.waitForFinished();
  }

 private:
  QProcess server_;
  QString display_;
};

bool measure(const QString& program, Run& run, bool stepMemory = false) {
  XServer server;
  if (!server.start()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return false;
  }
  QTemporaryDir home;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home.path());
  for (const char* variable :
       {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    environment.insert(QString::fromLatin1(variable), home.filePath(QString::fromLatin1(variable)));
  QDir().mkpath(home.filePath(QStringLiteral("XDG_RUNTIME_DIR")));
  QFile::setPermissions(home.filePath(QStringLiteral("XDG_RUNTIME_DIR")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  environment.insert(QStringLiteral("DISPLAY"), server.display());
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.insert(QStringLiteral("VELTO_API_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
  // Reading the memory at each step costs milliseconds, so only the untimed run does.
  environment.insert(QStringLiteral("VELTO_STARTUP_PROBE"),
                     stepMemory ? QStringLiteral("stay,memory") : QStringLiteral("stay"));
  // The engine's sandbox does not start as root; without it the engine runs as a user would see.
  if (geteuid() == 0)
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));

  QProcess process;
  process.setProcessEnvironment(environment);
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, QStringList());
  if (!process.waitForStarted(10000)) {
    std::fprintf(stderr, "%s did not start\n", qPrintable(program));
    return false;
  }
  const qint64 pid = process.processId();

  static const QRegularExpression stepLine(
      QStringLiteral("^startup step=(\\S+) ms=(-?\\d+)(?: pss_kb=(-?\\d+))?"));
  bool shown = false;
  QElapsedTimer clock;
  clock.start();
  while (!shown && clock.elapsed() < firstWindowTimeoutMs && process.state() == QProcess::Running) {
    if (!process.canReadLine()) {
      process.waitForReadyRead(200);
      continue;
    }
    const QRegularExpressionMatch match =
        stepLine.match(QString::fromUtf8(process.readLine()).trimmed());
    if (!match.hasMatch()) continue;
    const Step step{match.captured(1).toStdString(), match.captured(2).toDouble(),
                    match.captured(3).toDouble()};
    run.steps.push_back(step);
    if (step.name == "first_window_shown") {
      run.firstWindowMs = step.ms;
      shown = true;
    }
  }
  bool ok = shown;
  if (!shown) std::fprintf(stderr, "%s showed no window\n", qPrintable(program));

  QList<qint64> descendants;
  if (ok) {
    QThread::sleep(settleSeconds);
    const std::optional<ProcessMemory> tree = ProcessMemory::ofTree(pid);
    ok = tree.has_value() && process.state() == QProcess::Running;
    if (ok) run.tree = *tree;
    descendants = ProcessMemory::descendants(pid);
    for (const qint64 descendant : descendants) {
      const std::optional<ProcessMemory> memory = ProcessMemory::ofProcess(descendant);
      if (!memory) continue;
      run.descendantsMemory += *memory;
      run.descendants.push_back(ProcessTreeReport::line(descendant, *memory));
    }
    if (!ok) std::fprintf(stderr, "%s ended before its memory was read\n", qPrintable(program));
  }
  process.terminate();
  if (!process.waitForFinished(10000)) process.kill();
  process.waitForFinished();
  // Whatever the program left behind ends with its X server.
  for (const qint64 descendant : descendants) ::kill(pid_t(descendant), SIGKILL);
  return ok;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Medians {
  double ms, pssKiB, privateKiB, privateDirtyKiB, descendants, descendantsPssKiB;
};

Medians mediansOf(const std::vector<Run>& runs) {
  std::vector<double> ms, pss, priv, dirty, count, childPss;
  for (const Run& run : runs) {
    ms.push_back(run.firstWindowMs);
    pss.push_back(double(run.tree.pssKiB));
    priv.push_back(double(run.tree.privateKiB));
    dirty.push_back(double(run.tree.privateDirtyKiB));
    count.push_back(double(run.descendants.size()));
    childPss.push_back(double(run.descendantsMemory.pssKiB));
  }
  return {median(ms), median(pss), median(priv), median(dirty), median(count), median(childPss)};
}

void printMedians(const char* name, const Medians& m) {
  std::printf(
      "median %s first_window_ms=%.0f tree_pss_kb=%.0f tree_private_kb=%.0f "
      "tree_private_dirty_kb=%.0f descendants=%.0f descendants_pss_kb=%.0f\n",
      name, m.ms, m.pssKiB, m.privateKiB, m.privateDirtyKiB, m.descendants, m.descendantsPssKiB);
}

int runsFromArguments(const QStringList& arguments) {
  int runs = 3;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments.at(i);
    QString value;
    if (argument == QLatin1String("--runs") && i + 1 < arguments.size())
      value = arguments.at(++i);
    else if (argument.startsWith(QLatin1String("--runs=")))
      value = argument.mid(7);
    else
      value = argument;
    bool ok = false;
    const int parsed = value.toInt(&ok);
    if (ok && parsed > 0) runs = parsed;
  }
  return runs;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
    std::fprintf(stderr, "needs Xvfb\n");
    return 1;
  }
  const int runs = runsFromArguments(QCoreApplication::arguments());
  const QString bare = QString::fromStdString(velto::test::buildPath(VELTO_BARE_WINDOW_PROGRAM));
  const QString velto = QString::fromStdString(velto::test::buildPath(VELTO_PROGRAM));

  std::vector<Run> bareRuns, veltoRuns;
  for (int i = 0; i < runs; ++i) {
    // In turn, so a machine that gets busier weighs on both alike.
    for (const bool isVelto : {false, true}) {
      Run run;
      if (!measure(isVelto ? velto : bare, run)) {
        std::fprintf(stderr, "run %d of %s failed\n", i + 1, isVelto ? "velto" : "bare");
        return 1;
      }
      std::printf(
          "run %d %s first_window_ms=%.0f tree_pss_kb=%lld tree_private_kb=%lld "
          "tree_private_dirty_kb=%lld descendants=%zu\n",
          i + 1, isVelto ? "velto" : "bare", run.firstWindowMs, run.tree.pssKiB,
          run.tree.privateKiB, run.tree.privateDirtyKiB, run.descendants.size());
      for (const std::string& descendant : run.descendants)
        std::printf("  descendant %s\n", descendant.c_str());
      std::fflush(stdout);
      (isVelto ? veltoRuns : bareRuns).push_back(std::move(run));
    }
  }

  const Medians b = mediansOf(bareRuns);
  const Medians v = mediansOf(veltoRuns);
  printMedians("bare", b);
  printMedians("velto", v);
  // PSS and the clean private pages depend on what else maps the same libraries on the machine;
  // the written pages do not.
  std::printf("time_ratio=%.2f pss_ratio=%.2f private_ratio=%.2f private_dirty_ratio=%.2f\n",
              v.ms / b.ms, v.pssKiB / b.pssKiB, v.privateKiB / b.privateKiB,
              v.privateDirtyKiB / b.privateDirtyKiB);

  // Velto's launch steps, in the order of the first run: the times as medians over the timed
  // runs, the memory from one more run that reads it at each step; the deltas are from the
  // previous step.
  Run memoryRun;
  if (!measure(velto, memoryRun, true)) {
    std::fprintf(stderr, "the run reading memory at each step failed\n");
    return 1;
  }
  std::map<std::string, std::vector<double>> stepMs;
  std::map<std::string, double> stepPss;
  for (const Run& run : veltoRuns)
    for (const Step& step : run.steps) stepMs[step.name].push_back(step.ms);
  for (const Step& step : memoryRun.steps) stepPss[step.name] = step.pssKiB;
  double previousMs = 0, previousPss = 0;
  for (const Step& step : veltoRuns.front().steps) {
    const double ms = median(stepMs[step.name]);
    const double pss = stepPss[step.name];
    std::printf("velto step=%s ms=%.0f pss_kb=%.0f delta_ms=%.0f delta_pss_kb=%.0f\n",
                step.name.c_str(), ms, pss, ms - previousMs, pss - previousPss);
    previousMs = ms;
    previousPss = pss;
  }
  return 0;
}
