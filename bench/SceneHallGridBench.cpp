// The scene hall's grid, offscreen: a catalogue page of 200 scenes served by the fake service,
// applied to the model and laid out by the hall page at 1200 × 800 (target: under 30 ms from
// the request to the laid-out grid, the loopback round trip included).
//
//   build/bench/bench_scene_hall_grid [--benchmark_repetitions=3]
#include "features/scenehall/SceneCard.h"
#include "features/scenehall/SceneHallModel.h"
#include "features/scenehall/SceneHallView.h"
#include "features/scenehall/SceneSkillUse.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "support/ClientRig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QJsonObject bigPage() {
  QJsonArray items;
  const QStringList categories{"report", "flow", "doc", "design", "data", "expert"};
  for (int i = 0; i < 200; ++i)
    items.append(QJsonObject{
        {"id", QStringLiteral("scene-%1").arg(i)},
        {"name", QStringLiteral("场景技能 %1").arg(i)},
        {"category", categories[i % categories.size()]},
        {"description", QStringLiteral("把零散的信息整理成结构清楚的成稿，并给出下一步建议")},
        {"output", QStringLiteral("Word 文档")},
        {"heat", 100 * i},
        {"locked", i % 17 == 0}});
  return QJsonObject{{"code", 0}, {"data", QJsonObject{{"items", items}, {"total", 200}}}};
}

void BM_PageToLaidOutGrid(benchmark::State& state) {
  ClientRig rig;
  if (!rig.startRig()) {
    state.SkipWithError("the fake service did not start");
    return;
  }
  rig.makeClient();
  rig.config->setTenantCode(QStringLiteral("tenant-b"));
  rig.fake.on("GET", "/client/scene-hall/catalog", FakeReply::json(bigPage()));
  QNetworkAccessManager session;
  FeatureConfigService features(*rig.config, *rig.settings, *rig.client, session);
  AppState app(*rig.config, rig.keychain, *rig.client, features, *rig.settings, session, rig.clock);
  SceneHallModel model(*rig.client, *rig.config, rig.clock);
  SceneSkillUse use(app, model);
  SceneHallView hall(model, use, nullptr);
  hall.resize(1200, 800);
  hall.show();
  QApplication::processEvents();
  for (auto _ : state) {
    model.resetForTenantSwitch();
    QApplication::processEvents();
    model.loadIfNeeded();
    QElapsedTimer deadline;
    deadline.start();
    while (hall.cards().size() != 200 && deadline.elapsed() < 5000)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    hall.cards().constLast()->parentWidget()->layout()->activate();
    benchmark::DoNotOptimize(hall.cards().constLast()->geometry());
  }
  state.counters["cards"] = double(hall.cards().size());
}

BENCHMARK(BM_PageToLaidOutGrid)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The theme and settings the views read live in a HOME of the run's own.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
  qputenv("XDG_STATE_HOME", (home.path() + "/.local/state").toUtf8());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
