// The pattern preview (under Xvfb): a draft reply carrying a tiled SVG of about 5 MB is read
// (envelope and record), handed to the preview's web view and loaded there at 900 × 700, then
// the view grabbed (target: under 1.5 s from reply to painted preview).
//
//   xvfb-run -a build/bench/bench_pattern_preview [--benchmark_repetitions=3]
#include "api/ServiceResponse.h"
#include "features/pattern/PatternPreviewView.h"
#include "features/pattern/PatternPreviewWebView.h"
#include "features/pattern/PatternService.h"
#include "platform/SettingsStore.h"
#include "platform/SystemAppearance.h"
#include "ui/ThemeManager.h"
#include "web/WebEngineStartup.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

class PreviewBenchAppearance : public SystemAppearance {
 public:
  bool prefersDark() const override { return false; }
  bool reduceMotion() const override { return false; }
};

// A tiled pattern as the service cuts one: on each sheet of an A4 grid, clipped copies of the
// pieces' outlines, seam allowances and marks, each a long path of many points.
QString tiledSvg(qsizetype targetBytes) {
  QString svg = QStringLiteral(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000mm\" "
      "height=\"1500mm\" viewBox=\"0 0 2000 1500\"><g fill=\"none\" "
      "stroke=\"#222\" stroke-width=\"0.6\">");
  for (int i = 0; svg.size() < targetBytes; ++i) {
    QString d = QStringLiteral("M%1 %2").arg((i * 37) % 1900).arg((i * 53) % 1400);
    for (int k = 0; k < 150; ++k)
      d += QStringLiteral(" L%1.%2 %3.%4")
               .arg((i * 37 + k * 3) % 2000)
               .arg(k % 10)
               .arg((i * 53 + k * 7) % 1500)
               .arg((k * 3) % 10);
    svg += QStringLiteral("<path d=\"") + d + QStringLiteral("\"/>");
  }
  for (int x = 0; x <= 2000; x += 190) svg += QStringLiteral("<path d=\"M%1 0 L%1 1500\"/>").arg(x);
  for (int y = 0; y <= 1500; y += 277) svg += QStringLiteral("<path d=\"M0 %1 L2000 %1\"/>").arg(y);
  return svg + QStringLiteral("</g></svg>");
}

void BM_TiledReplyToPaintedPreview(benchmark::State& state) {
  QTemporaryDir folder;
  SettingsStore settings(folder.filePath(QStringLiteral("bench.ini")));
  PreviewBenchAppearance appearance;
  ThemeManager theme(settings, appearance, [](const QString&) {});
  const QJsonObject data{
      {"design", "shirt"},
      {"svg", tiledSvg(5 * 1024 * 1024)},
      {"pagination", QJsonObject{{"pages", 88}, {"cols", 11}, {"rows", 8}, {"page", "A4"}}}};
  ServiceResponse response;
  response.status = 200;
  response.body =
      QJsonDocument(QJsonObject{{"code", 0}, {"data", data}}).toJson(QJsonDocument::Compact);
  state.counters["reply_bytes"] = double(response.body.size());
  PatternPreviewView preview(theme);
  preview.resize(900, 700);
  preview.show();
  QApplication::processEvents();
  for (auto _ : state) {
    const Outcome<QJsonValue> envelope = PatternService::envelopeData(response);
    QString error;
    const std::optional<PatternDraftResult> draft =
        PatternDraftResult::decode(envelope.value(), &error);
    QEventLoop loaded;
    QObject::connect(preview.webView(), &PatternPreviewWebView::drawn, &loaded, &QEventLoop::quit);
    preview.loadSVG(draft->svg);
    preview.setPagination(draft->pagination);
    loaded.exec();
    benchmark::DoNotOptimize(preview.grab());
  }
}
BENCHMARK(BM_TiledReplyToPaintedPreview)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  WebEngineStartup::prepare();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
