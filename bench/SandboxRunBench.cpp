// A sandboxed run's cost with the bound folder written through the overlay (its changes then
// judged and landed) against the folder bound directly, as runs were before: from the start to
// the first output and to the end, for `ls` in a folder of 100,000 files, `git status` in a
// repository of 50,000 files and `npm ci` of a small project (its one dependency a local
// tarball, so no network is needed); and the landing of 10,000 changed files alone.
//
//   build/bench/bench_sandbox_run
//   build/bench/bench_sandbox_run --benchmark_filter=GitStatus
//
// Each case reports `first_ms` (the first byte of output) and `end_ms` (the run's end, its
// landing included) as counters beside the total. The folders go to a temporary folder under
// VELTO_BENCH_DIR (default: the system's temporary folder); making them takes a while before the
// first run. The app's stores go to that folder too (XDG_DATA_HOME is set there).
#include "agent/actions/RunChanges.h"
#include "agent/actions/SandboxedProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QString benchBase() {
  return qEnvironmentVariableIsEmpty("VELTO_BENCH_DIR") ? QDir::tempPath()
                                                        : qEnvironmentVariable("VELTO_BENCH_DIR");
}

struct BenchFolders {
  BenchFolders() {
    qputenv("XDG_DATA_HOME", QFile::encodeName(base.filePath(QStringLiteral("data"))));
  }
  QTemporaryDir base{benchBase() + QStringLiteral("/velto-sandbox-bench-XXXXXX")};
};

BenchFolders& benchFolders() {
  static BenchFolders folders;
  return folders;
}

bool benchShell(const QString& folder, const QString& script) {
  QProcess shell;
  shell.setWorkingDirectory(folder);
  shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
  return shell.waitForFinished(-1) && shell.exitCode() == 0;
}

// A folder made once by `script`, run in it.
QString benchFolder(const QString& name, const QString& script) {
  const QString folder = benchFolders().base.filePath(name);
  if (QDir(folder).exists()) return folder;
  QDir().mkpath(folder);
  if (!benchShell(folder, script)) return {};
  return folder;
}

// The arguments of a run of `command` in `folder`, written through the overlay of `store`, or
// bound directly (`direct`).
QStringList benchArguments(const QString& folder, const QString& command,
                           const RunChanges::Store* store) {
  SandboxedProcess::Request request;
  request.program = QStringLiteral("/bin/sh");
  request.arguments = {QStringLiteral("-c"), command};
  request.workingDirectory = folder;
  request.boundFolder = folder;
  request.home = QDir::homePath();
  request.outsideNetwork = false;
  request.upperFolder = store ? store->upper() : QStringLiteral("/direct");
  request.workFolder = store ? store->work() : QStringLiteral("/direct");
  QStringList args = SandboxedProcess::sandboxArguments(request);
  if (!store) {
    // The folder bound directly, as before the overlay.
    const qsizetype at = args.indexOf(QStringLiteral("--overlay-src"));
    args.replace(at, QStringLiteral("--bind"));
    args.replace(at + 1, folder);
    args.removeAt(at + 2);  // --overlay
    args.removeAt(at + 2);  // upper
    args.removeAt(at + 2);  // work
    args.replace(at + 2, folder);
  }
  return args;
}

void benchRun(benchmark::State& state, const QString& folder, const QString& command,
              bool overlay) {
  const std::optional<QString> bubblewrap = SandboxedProcess::sandboxProgram();
  if (folder.isEmpty() || !bubblewrap) {
    state.SkipWithError("the folder could not be made or bubblewrap cannot run here");
    return;
  }
  double first = 0;
  double end = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    std::optional<RunChanges::Store> store;
    if (overlay) store = RunChanges::create(folder, QStringLiteral("bench"), nullptr);
    QProcess run;
    run.setProgram(*bubblewrap);
    run.setArguments(benchArguments(folder, command, store ? &*store : nullptr));
    run.setStandardInputFile(QProcess::nullDevice());
    run.start();
    run.waitForReadyRead(-1);
    first += double(clock.nsecsElapsed()) / 1e6;
    while (run.state() != QProcess::NotRunning) {
      run.readAll();
      run.waitForFinished(50);
    }
    if (store) RunChanges::land(*store);
    end += double(clock.nsecsElapsed()) / 1e6;
  }
  state.counters["first_ms"] = first / double(state.iterations());
  state.counters["end_ms"] = end / double(state.iterations());
}

QString lsFolder() {
  return benchFolder(QStringLiteral("ls"),
                     QStringLiteral("seq 100000 | sed 's/^/f/' | xargs touch"));
}

QString gitFolder() {
  if (QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty()) return {};
  return benchFolder(
      QStringLiteral("git"),
      QStringLiteral("git init -q . && for d in $(seq 50); do mkdir d$d; (cd d$d && seq 1000 | "
                     "sed 's/^/f/' | xargs touch); done && git add -A && "
                     "git -c user.name=b -c user.email=b@b commit -qm init"));
}

// A project whose one dependency, with a command of its own, is a tarball beside it.
QString npmFolder() {
  if (QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty()) return {};
  return benchFolder(
      QStringLiteral("npm"),
      QStringLiteral(
          "mkdir dep app && cd dep && printf '%s' '{\"name\":\"dep\",\"version\":\"1.0.0\","
          "\"bin\":{\"dep\":\"cli.js\"}}' > package.json && printf '#!/usr/bin/env node\\n' > "
          "cli.js && npm pack -q >/dev/null && cd ../app && printf '%s' "
          "'{\"name\":\"app\",\"version\":\"1.0.0\",\"dependencies\":{\"dep\":\"file:../dep/"
          "dep-1.0.0.tgz\"}}' > package.json && npm install -q --offline --no-audit --no-fund "
          ">/dev/null && rm -rf node_modules"));
}

void BM_Ls(benchmark::State& state) {
  benchRun(state, lsFolder(), QStringLiteral("ls"), state.range(0));
}
void BM_GitStatus(benchmark::State& state) {
  benchRun(state, gitFolder(), QStringLiteral("git status --porcelain"), state.range(0));
}
void BM_NpmCi(benchmark::State& state) {
  const QString folder = npmFolder();
  benchRun(state, folder.isEmpty() ? folder : folder + QStringLiteral("/app"),
           QStringLiteral("npm ci -q --offline --no-audit --no-fund && rm -rf node_modules"),
           state.range(0));
}

// The landing of 10,000 new files, the run itself left out: its upper layer is filled by hand.
void BM_Landing(benchmark::State& state) {
  const QString folder = benchFolders().base.filePath(QStringLiteral("landing"));
  for (auto _ : state) {
    state.PauseTiming();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    std::optional<RunChanges::Store> store =
        RunChanges::create(folder, QStringLiteral("bench"), nullptr);
    if (!store || !benchShell(store->upper(), QStringLiteral("for d in $(seq 100); do mkdir d$d; "
                                                             "(cd d$d && seq 100 | sed 's/^/f/' | "
                                                             "xargs -n 100 sh -c 'for f; do echo "
                                                             "$f > $f; done' _); done"))) {
      state.SkipWithError("the upper layer could not be filled");
      return;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(RunChanges::land(*store).landed);
  }
}

BENCHMARK(BM_Ls)->ArgName("overlay")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_GitStatus)
    ->ArgName("overlay")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_NpmCi)
    ->ArgName("overlay")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Landing)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
