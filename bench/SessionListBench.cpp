// Showing the session list from its cache: ConversationService::loadCachedConversations reads
// the user's list cache of 2,000 conversations, decodes it, sorts it newest first, publishes it
// and seeds the folder registry with every session. The target is under 30 ms per load.
//
//   build/bench/bench_session_list [--benchmark_repetitions=5]
//
// The cache lives in a temporary folder under VELTO_BENCH_DIR (default: the system's
// temporary folder).
#include "api/ServiceEndpoint.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "core/ConfigManager.h"
#include "core/DiagnosticContextService.h"
#include "core/KeychainManager.h"
#include "platform/Clock.h"
#include "platform/DeploymentSettings.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kBenchConversations = 2000;

class BenchEndpoint : public ServiceEndpoint {
 public:
  QString apiBaseURL() const override { return QStringLiteral("http://127.0.0.1:9"); }
  void applyCommonHeaders(QNetworkRequest&) const override {}
};

// Sessions as a real list holds them: mixed titles and bindings, times out of order.
Conversations benchConversations() {
  Conversations list;
  const QDateTime base(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
  for (int i = 0; i < kBenchConversations; ++i) {
    Conversation c;
    c.id = QStringLiteral("c7f3a9e2-%1-4b1d-9e0a-5f2b8c6d%2")
               .arg(i % 97, 4, 10, QLatin1Char('0'))
               .arg(i, 4, 10, QLatin1Char('0'));
    c.title = QStringLiteral("第 %1 个会话：季度经营数据分析与周报整理").arg(i);
    c.lastMessage =
        QStringLiteral("好的，我已经把表格里的销售额按区域汇总好了，下一步可以生成图表。");
    c.messageCount = i % 40;
    c.updatedAt = base.addSecs((i * 7919) % 3'000'000).addMSecs(i % 1000);
    c.createdAt = base.addSecs(i * 60);
    if (i % 5 == 0) c.containerId = QStringLiteral("project-%1").arg(i % 13);
    if (i % 7 == 0) c.folderPath = QStringLiteral("/home/user/projects/report-%1").arg(i % 11);
    if (i % 11 == 0) c.excelFilePath = QStringLiteral("/home/user/data/sales-%1.xlsx").arg(i);
    if (i % 3 == 0) c.model = QStringLiteral("model-%1").arg(i % 4);
    list.append(c);
  }
  return list;
}

void BM_LoadCachedConversations(benchmark::State& state) {
  QTemporaryDir folder(qEnvironmentVariable("VELTO_BENCH_DIR", QDir::tempPath()) +
                       QStringLiteral("/velto-bench-XXXXXX"));
  MemoryCredentialStore credentials;
  KeychainManager keychain(credentials);
  SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")));
  DiagnosticContextService diagnostics(settings);
  ConfigManager config(keychain, settings, diagnostics,
                       DeploymentSettings::pointingAt(QStringLiteral("http://127.0.0.1:9")));
  config.setDeviceId(QStringLiteral("device-1"));
  config.setUserUnionId(QStringLiteral("on_4f1c2b7e9d0a"));
  BenchEndpoint endpoint;
  const QString support = folder.filePath(QStringLiteral("support"));
  WebSocketChatService engine(ChatEngineEnvironment{
      .config = config,
      .endpoint = endpoint,
      .settings = settings,
      .deviceToken = [] { return std::optional<QString>(); },
      .clock = Clock::system(),
      .schedule = {},
      .supportFolder = support,
  });
  SessionFolderRegistry folders(config, support);
  ConversationService service(config, endpoint, settings, engine, folders, Clock::system(), {},
                              support);
  service.saveCachedConversations(benchConversations());
  service.listCache().waitForWrites();

  for (auto _ : state) {
    service.setConversations({});
    service.loadCachedConversations();
    benchmark::DoNotOptimize(service.conversations().size());
  }
  if (service.conversations().size() != kBenchConversations)
    state.SkipWithError("the cache did not load");
  state.counters["cache_bytes"] = double(QFileInfo(*service.indexFileURL()).size());
}
BENCHMARK(BM_LoadCachedConversations)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The services are main-thread objects of a Qt application.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
