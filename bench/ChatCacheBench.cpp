// The disk layer of the chat engine's session caches with a session of 5,000 messages: writing
// the message file (records, attachment check, JSON, atomic replace with flush) and restoring
// it (read, decode, messages with their attachments). A message of every 50 carries a small
// PNG, written once and read back through the image shrink. The target is under 100 ms each.
//
//   build/bench/bench_chat_cache [--benchmark_repetitions=3]
//
// The files go to a temporary folder under VELTO_BENCH_DIR (default: the system's temporary
// folder; /dev/shm takes the disk out of the measurement).
#include "chat/engine/SessionCacheStore.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int cacheBenchMessages = 5'000;
const QString cacheBenchSession = QStringLiteral("bench-session");

QString cacheBenchFolder() {
  const QString base = qEnvironmentVariable("VELTO_BENCH_DIR", QDir::tempPath());
  return base + QStringLiteral("/velto-bench-XXXXXX");
}

QByteArray cacheBenchPNG() {
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A conversation of alternating turns, about 300 characters of mixed text each.
QList<ChatMessage> cacheBenchConversation() {
  const QString text =
      QStringLiteral("请把上周的销售数据按区域汇总，并标出同比下降超过 10% 的门店。 ").repeated(6);
  const QByteArray png = cacheBenchPNG();
  QList<ChatMessage> messages;
  messages.reserve(cacheBenchMessages);
  for (int i = 0; i < cacheBenchMessages; ++i) {
    const auto role = i % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user;
    ChatMessage message =
        ChatMessage::make(QStringLiteral("msg-%1").arg(i), role, text + QString::number(i), false);
    if (i % 50 == 0) {
      message.images = {MessageAttachment::make({.data = png,
                                                 .mimeType = QStringLiteral("image/png"),
                                                 .fileName = QStringLiteral("chart.png")})};
    }
    messages.append(std::move(message));
  }
  return messages;
}

SessionCacheStore::Folders cacheBenchFolders(const QTemporaryDir& folder) {
  return {folder.filePath(QStringLiteral("sessionMessages")),
          folder.filePath(QStringLiteral("thinkingSteps")),
          folder.filePath(QStringLiteral("sessionAttachments"))};
}

void BM_WriteSessionCache(benchmark::State& state) {
  QTemporaryDir folder(cacheBenchFolder());
  SessionCacheStore store(cacheBenchFolders(folder));
  const QList<ChatMessage> messages = cacheBenchConversation();
  for (auto _ : state) {
    store.writeMessages(cacheBenchSession, messages);
    store.waitForIdle();
  }
  state.SetItemsProcessed(state.iterations() * cacheBenchMessages);
  state.counters["file_bytes"] = double(QFileInfo(store.messagesFile(cacheBenchSession)).size());
}
BENCHMARK(BM_WriteSessionCache)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RestoreSessionCache(benchmark::State& state) {
  QTemporaryDir folder(cacheBenchFolder());
  SessionCacheStore store(cacheBenchFolders(folder));
  store.writeMessages(cacheBenchSession, cacheBenchConversation());
  store.waitForIdle();
  const QString path = store.messagesFile(cacheBenchSession);
  for (auto _ : state) {
    const std::optional<QList<ChatMessage>> restored =
        SessionCacheStore::readMessagesFile(path, store.folders().attachments);
    if (!restored || restored->size() != cacheBenchMessages) {
      state.SkipWithError("the session did not restore whole");
      break;
    }
    benchmark::DoNotOptimize(restored);
  }
  state.SetItemsProcessed(state.iterations() * cacheBenchMessages);
}
BENCHMARK(BM_RestoreSessionCache)->MinTime(2.0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
