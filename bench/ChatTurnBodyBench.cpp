// The body of one chat turn's request, built and written as compact JSON, as the send does on
// the main thread, for a session whose history holds the argument's number of messages (about
// 200 characters of Chinese text each, every tenth with an image) and a turn with one inline
// image of 1 MiB. The history is sent whole, so its length is what the send pays for.
//
//   build/bench/bench_chat_turn_body [--benchmark_repetitions=3]
#include "chat/engine/ChatTurnBody.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

ChatTurnInput benchTurn(int historyLength) {
  ChatTurnInput input;
  input.msgId = QStringLiteral("M1");
  input.sessionId = QStringLiteral("s1");
  input.text = QStringLiteral("帮我看看这张图里的表格，整理成要点。");
  const QString paragraph =
      QStringLiteral("第一段：数据分析已经完成，正在整理结果，请稍候。").repeated(8);
  for (int i = 0; i < historyLength; ++i) {
    ChatMessage message = ChatMessage::make(
        QStringLiteral("m%1").arg(i),
        i % 2 == 0 ? ChatMessage::Role::user : ChatMessage::Role::assistant, paragraph, false);
    if (i % 10 == 0) message.images = {MessageAttachment{}};
    input.history.append(message);
  }
  MessageAttachment image;
  image.image.id = QStringLiteral("img");
  image.image.mimeType = QStringLiteral("image/png");
  image.image.data = QByteArray(1024 * 1024, 'x');
  input.attachments = {image};
  input.memory = QStringLiteral("## 用户记忆\n### 偏好\n- 简洁\n");
  return input;
}

void BM_ChatTurnBody(benchmark::State& state) {
  const ChatTurnInput input = benchTurn(int(state.range(0)));
  qint64 bytes = 0;
  for (auto _ : state) {
    const QByteArray body =
        QJsonDocument(ChatTurnBody::build(input)).toJson(QJsonDocument::Compact);
    bytes += body.size();
    benchmark::DoNotOptimize(body.constData());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ChatTurnBody)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
