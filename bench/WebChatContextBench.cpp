// A web chat page's "chat.context" for a session whose working folder holds 5,000 files (50
// folders of 100, with summaries of the text files): the time from the request to its answer,
// and the longest stall of the main thread meanwhile, measured by a 1 ms timer whose ticks the
// index must not hold up (target: under 16 ms).
//
//   build/bench/bench_web_chat_context [--benchmark_repetitions=3]
//
// The folder is made under VELTO_BENCH_DIR (default: the system's temporary folder).
#include "chat/engine/ChatEngine.h"
#include "chat/engine/FolderDigest.h"
#include "chat/engine/FolderFileIndex.h"
#include "core/ConfigManager.h"
#include "core/DiagnosticContextService.h"
#include "core/KeychainManager.h"
#include "platform/DeploymentSettings.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/SettingsStore.h"
#include "web/WebChatBridge.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int contextBenchFolders = 50;
constexpr int contextBenchFilesPerFolder = 100;

QString contextBenchRoot() {
  const QString base = qEnvironmentVariable("VELTO_BENCH_DIR", QDir::tempPath());
  static QTemporaryDir dir(base + QStringLiteral("/velto-context-bench-XXXXXX"));
  static bool made = false;
  if (!made) {
    made = true;
    static const char* const extensions[] = {"md", "txt", "csv", "png", "json"};
    for (int folder = 0; folder < contextBenchFolders; ++folder) {
      const QString path = dir.path() + QStringLiteral("/资料%1").arg(folder);
      QDir().mkpath(path);
      for (int file = 0; file < contextBenchFilesPerFolder; ++file) {
        QFile out(
            path +
            QStringLiteral("/会议纪要-%1.%2").arg(file).arg(QLatin1String(extensions[file % 5])));
        out.open(QIODevice::WriteOnly);
        out.write(QByteArray("第一行 标题\n预算 华东区 Q3 数据\n").repeated(4));
      }
    }
  }
  return dir.path();
}

void BM_ChatContextWithFolder(benchmark::State& state) {
  const QString folder = contextBenchRoot();
  WebChatEnvironment env;
  // Every page's session works in the bench folder.
  struct FolderSessions : WebChatSessions {
    explicit FolderSessions(QString folder) : folder(std::move(folder)) {}
    std::optional<QString> adoptSession(const QString&, const std::optional<QString>&,
                                        const std::optional<QString>&) override {
      return folder;
    }
    QString folder;
  };
  // The folder's index as a turn of the session carries it; no project memory.
  struct FolderIndex : NoWebChatFolders {
    QString indexText(const QString& path) override {
      FolderFileIndex index =
          FolderDigest::refreshFolderIndex(path, std::nullopt, QDateTime::currentDateTime());
      index.summaries = FolderDigest::refreshFolderSummaries(path, index.paths, {});
      return FolderFileIndex::promptText(index, QString());
    }
  };
  env.neighbours = std::make_shared<WebChatNeighbours>();
  env.neighbours->sessions.bind(std::make_shared<FolderSessions>(folder));
  env.neighbours->folders.bind(std::make_shared<FolderIndex>());
  // The owner of the requests (nobody signs in or out here).
  QTemporaryDir settingsFolder;
  MemoryCredentialStore credentials;
  KeychainManager keychain(credentials);
  SettingsStore settings(settingsFolder.filePath(QStringLiteral("settings.ini")));
  DiagnosticContextService diagnostics(settings);
  ConfigManager config(keychain, settings, diagnostics,
                       DeploymentSettings::pointingAt(QStringLiteral("https://api.velto.test")));
  WebChatBridge bridge(env, config, settings);
  qint64 longestStall = 0;
  qsizetype contextChars = 0;
  for (auto _ : state) {
    QEventLoop loop;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longestStall = std::max(longestStall, sinceTick.nsecsElapsed());
      sinceTick.restart();
    });
    sinceTick.start();
    ticker.start();
    bridge.handle({{QStringLiteral("sessionId"), QStringLiteral("S1")},
                   {QStringLiteral("requestId"), QStringLiteral("r")}},
                  [&](const QJsonObject& answer) {
                    contextChars = answer.value(QStringLiteral("context")).toString().size();
                    loop.quit();
                  });
    longestStall = std::max(longestStall, sinceTick.nsecsElapsed());
    loop.exec();
    ticker.stop();
  }
  state.counters["longest_main_stall_ms"] = double(longestStall) / 1e6;
  state.counters["context_chars"] = double(contextChars);
}
BENCHMARK(BM_ChatContextWithFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The configuration reads and logs under HOME; not the user's.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
