// The small chat window of the menu bar, as the app wires it, offscreen at 480 × 600: a reply
// streams into a session of 2,000 messages and the engine publishes it 300 times, each time a
// little longer. One iteration is one publish: the engine's change, the window's and the list's
// handling of it (the posted events included) and a painted frame. Target: no update over 16 ms
// (median_ms and max_ms of the wall time, max_cpu_ms of the main thread's own time).
//
//   build/bench/bench_menubar_chat
#include "ChatBenchConversation.h"
#include "app/AppServices.h"
#include "app/wiring/Chat.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/WebSocketChatService.h"
#include "platform/DeploymentSettings.h"
#include "platform/MemoryCredentialStore.h"
#include "state/AppState.h"
#include "support/FakeService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace {

void drain() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void BM_StreamIntoLongSession(benchmark::State& state) {
  FakeService fake;
  if (!fake.start()) {
    state.SkipWithError("the fake service did not start");
    return;
  }
  auto app = std::make_unique<AppServices>(DeploymentSettings::pointingAt(fake.baseURL()),
                                           std::make_unique<MemoryCredentialStore>());
  app->makeThemeManager();
  Wiring::wireAll(*app);
  WebSocketChatService& engine = app->chatEngine();
  engineSteps(engine).setCurrentSessionId(QStringLiteral("s1"));
  QList<ChatMessage> messages = ChatBench::conversation(int(state.range(0)));
  messages.append(ChatMessage::make(QStringLiteral("u"), ChatMessage::Role::user,
                                    QStringLiteral("写一份总结"), false));
  ChatMessage reply =
      ChatMessage::make(QStringLiteral("r"), ChatMessage::Role::assistant, {}, true);
  reply.contentBlocks.append(ContentBlock::makeText({}));
  messages.append(reply);
  engineSteps(engine).setMessages(messages);

  std::unique_ptr<QWidget> window(Wiring::makeChatWindowView(*app));
  window->resize(480, 600);
  window->show();
  drain();

  std::vector<double> wall;
  std::vector<double> cpu;
  QElapsedTimer timer;
  int chunk = 0;
  for (auto _ : state) {
    ChatMessage& last = messages.last();
    // About 33 ms of a reply arriving at 200 chunks a second.
    for (int i = 0; i < 7; ++i, ++chunk) {
      const QString text = chunk % 40 == 39 ? QStringLiteral("\n\n") : QStringLiteral("数据显示，");
      last.contentBlocks.last().text += text;
      last.text += text;
    }
    const double cpuStart = ChatBench::threadCpuMs();
    timer.start();
    engineSteps(engine).setMessages(messages);
    drain();
    window->repaint();
    wall.push_back(timer.nsecsElapsed() / 1e6);
    cpu.push_back(ChatBench::threadCpuMs() - cpuStart);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  state.counters["median_ms"] = wall[wall.size() / 2];
  state.counters["max_ms"] = wall.back();
  state.counters["median_cpu_ms"] = cpu[cpu.size() / 2];
  state.counters["max_cpu_ms"] = cpu.back();
  state.counters["updates_over_16ms"] =
      double(std::count_if(wall.begin(), wall.end(), [](double ms) { return ms > 16; }));
  window.reset();
  app.reset();
}
BENCHMARK(BM_StreamIntoLongSession)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace

int main(int argc, char** argv) {
  // The app's files go into a home of the run's own.
  QTemporaryDir home;
  const QByteArray root = home.path().toUtf8();
  qputenv("HOME", root);
  qputenv("XDG_CONFIG_HOME", root + "/.config");
  qputenv("XDG_DATA_HOME", root + "/.local/share");
  qputenv("XDG_CACHE_HOME", root + "/.cache");
  qputenv("XDG_STATE_HOME", root + "/.local/state");
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qtApp(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
