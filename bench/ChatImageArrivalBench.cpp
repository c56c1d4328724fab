// Large images of chat Markdown arriving from the fake service over loopback, offscreen: the
// longest gap of the window's thread while two, then five, 29 MB PNGs download, are taken out
// of their replies and decode on the pool (target: every gap under 50 ms; five at once at most
// 16 ms warm). A timer ticks every
// millisecond on the main thread; a gap is the time between two ticks. For comparison, the
// same body read whole at its end in one readAll().
//
//   build/bench/bench_chat_image_arrival [--benchmark_repetitions=3]
#include "chat/ui/ChatImageCache.h"
#include "chat/ui/ChatMarkdownImageView.h"
#include "support/FakeService.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// About 29 MB: noise that PNG cannot shrink, stored without compression.
const QByteArray& largePng() {
  static const QByteArray bytes = [] {
    QImage image(3100, 3100, QImage::Format_RGB32);
    quint32 seed = 11;
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) line[x] = (seed = seed * 1664525u + 1013904223u);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    return png;
  }();
  return bytes;
}

// The longest time between two ticks of the main thread while `running` holds.
class GapWatch {
 public:
  GapWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
  }
  void start() {
    longest_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  // The time since the last tick counts too: the step that ends the run is in no other gap.
  double stopMs() {
    timer_.stop();
    longest_ = std::max(longest_, clock_.nsecsElapsed() - last_);
    return double(longest_) / 1e6;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 longest_ = 0;
};

// `count` views each loading its own 29 MB PNG at once. The first iteration is the cold one
// (first decode, first allocations of that size); longest_gap_ms is the worst of all,
// warm_gap_ms the worst after the first.
void largeImagesArrive(benchmark::State& state, int count) {
  FakeService fake;
  if (!fake.start()) {
    state.SkipWithError("the fake service did not start");
    return;
  }
  for (int i = 1; i <= count; ++i)
    fake.on("GET", QStringLiteral("/img/large-%1.png").arg(i),
            FakeReply::raw(200, largePng(), "image/png"));
  QNetworkAccessManager session;
  GapWatch watch;
  std::vector<double> gaps;
  for (auto _ : state) {
    ChatImageCache cache;
    const ChatImageEnvironment env{
        .cache = cache, .session = session, .openURL = {}, .loadsAutomatically = [](const QUrl&) {
          return true;
        }};
    watch.start();
    std::vector<std::unique_ptr<ChatMarkdownImageView>> views;
    for (int i = 1; i <= count; ++i)
      views.push_back(std::make_unique<ChatMarkdownImageView>(
          fake.baseURL() + QStringLiteral("/img/large-%1.png").arg(i), 320, env));
    const auto loading = [&] {
      return std::any_of(views.begin(), views.end(), [](const auto& view) {
        return view->phase() == ChatMarkdownImageView::Phase::loading;
      });
    };
    QElapsedTimer deadline;
    deadline.start();
    while (loading() && deadline.elapsed() < 120'000)
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    gaps.push_back(watch.stopMs());
    for (const auto& view : views)
      if (view->phase() != ChatMarkdownImageView::Phase::shown)
        state.SkipWithError("an image did not show");
  }
  state.counters["longest_gap_ms"] = *std::max_element(gaps.begin(), gaps.end());
  state.counters["cold_gap_ms"] = gaps.front();
  state.counters["warm_gap_ms"] =
      gaps.size() > 1 ? *std::max_element(gaps.begin() + 1, gaps.end()) : gaps.front();
  state.counters["image_mb"] = double(largePng().size()) / 1e6;
}

void BM_TwoLargeImagesArrive(benchmark::State& state) {
  largeImagesArrive(state, 2);
}

// Five at once: every gap at most 16 ms warm and 50 ms cold.
void BM_FiveLargeImagesArrive(benchmark::State& state) {
  largeImagesArrive(state, 5);
}

// The same download with the body taken whole in one readAll() at the end, as before.
void BM_TwoLargeImagesReadWholeAtTheEnd(benchmark::State& state) {
  FakeService fake;
  if (!fake.start()) {
    state.SkipWithError("the fake service did not start");
    return;
  }
  fake.on("GET", "/img/large.png", FakeReply::raw(200, largePng(), "image/png"));
  QNetworkAccessManager session;
  GapWatch watch;
  double longestRead = 0;
  for (auto _ : state) {
    watch.start();
    int finished = 0;
    for (int i = 0; i < 2; ++i) {
      QNetworkReply* reply = session.get(QNetworkRequest(QUrl(fake.baseURL() + "/img/large.png")));
      QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
        QElapsedTimer read;
        read.start();
        benchmark::DoNotOptimize(reply->readAll());
        longestRead = std::max(longestRead, double(read.nsecsElapsed()) / 1e6);
        reply->deleteLater();
        ++finished;
      });
    }
    QElapsedTimer deadline;
    deadline.start();
    while (finished < 2 && deadline.elapsed() < 60'000)
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    state.counters["longest_gap_ms"] = watch.stopMs();
  }
  state.counters["longest_readAll_ms"] = longestRead;
}

BENCHMARK(BM_TwoLargeImagesArrive)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FiveLargeImagesArrive)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TwoLargeImagesReadWholeAtTheEnd)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Made before any run, so that its encoding is in no measured gap.
  largePng();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
