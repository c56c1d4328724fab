// The jank statistics: the pure rules as tables, and the tracker on injected clocks with the
// shared logger and a store in the test's HOME.
#include "diagnostics/UIJankTracker.h"

#include "core/AppLogger.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "support/LogCapture.h"

#include <QDateTime>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

TEST(UIJankTrackerTest, StepsAndP95Table) {
  const std::pair<double, int> steps[] = {{0.149, -1}, {0.15, 0}, {0.2999, 0}, {0.3, 1},
                                          {0.5, 2},    {1.0, 3},  {2.0, 4},    {4.0, 5},
                                          {7.99, 5},   {8.0, -1}, {-1, -1}};
  for (const auto& [lag, step] : steps) EXPECT_EQ(JankDay::stepOf(lag), step) << lag;
  const std::pair<std::array<qint64, 6>, qint64> p95s[] = {
      {{10, 0, 0, 0, 0, 0}, 150},
      {{1, 1, 1, 1, 1, 15}, 4000},
      {{0, 0, 0, 0, 0, 0}, 0},
      {{0, 19, 1, 0, 0, 0}, 300},
      // One jank: the target rounds down to 0, which the first step already reaches.
      {{0, 0, 1, 0, 0, 0}, 150}};
  for (const auto& [histogram, p95] : p95s) EXPECT_EQ(JankDay::p95LagMs(histogram), p95) << p95;
}

TEST(UIJankTrackerTest, ContextTable) {
  const auto sceneOf = [](std::initializer_list<JankScene::Centre> showing, bool streaming,
                          qsizetype messages) {
    JankScene scene;
    for (const JankScene::Centre centre : showing) scene.showing.set(centre);
    scene.streaming = streaming;
    scene.messages = messages;
    return scene;
  };
  struct Case {
    JankScene scene;
    bool scrolled;
    const char* context;
  };
  const Case cases[] = {
      {sceneOf({}, false, 30), false, "chat|m0"},
      {sceneOf({}, true, 31), false, "chat|stream|m30+"},
      {sceneOf({JankScene::design, JankScene::prefs}, false, 81), true, "design|scroll|m80+"},
      {sceneOf({JankScene::projects, JankScene::experts}, false, 80), false, "projects|m30+"},
      {sceneOf({JankScene::cloudDocInbox}, true, 0), true, "clouddoc_inbox|stream|scroll|m0"},
  };
  for (const Case& test : cases)
    EXPECT_EQ(JankDay::context(test.scene, test.scrolled), QString::fromLatin1(test.context));
}

TEST(UIJankTrackerTest, StoredDayIsReadKeyByKey) {
  JankDay day;
  day.day = QStringLiteral("2026-12-16");
  day.counts = {{QStringLiteral("chat|m0|150ms"), 3}};
  day.histogram = {3, 0, 0, 0, 0, 1};
  day.activeSeconds = 12.5;
  day.samples = 125;
  day.maxLagMs = 4100;
  EXPECT_EQ(JankDay::fromStored(day.stored()), day);
  QVariantMap fiveSteps = day.stored();
  fiveSteps[QStringLiteral("hist")] = QVariantList{1, 2, 3, 4, 5};
  fiveSteps[QStringLiteral("maxLag")] = QStringLiteral("many");
  JankDay expected = day;
  expected.histogram = {};
  expected.maxLagMs = 0;
  EXPECT_EQ(JankDay::fromStored(fiveSteps), expected);
  EXPECT_EQ(JankDay::fromStored(QStringLiteral("junk")), JankDay());
}

TEST(UIJankTrackerTest, DailyReport) {
  JankDay day;
  day.day = QStringLiteral("2026-12-16");
  for (int i = 0; i < 8; ++i) day.counts.insert(QStringLiteral("k%1").arg(i), i + 1);
  day.histogram = {20, 10, 3, 2, 1, 0};
  day.activeSeconds = 119;
  day.samples = 1190;
  day.maxLagMs = 2500;
  EXPECT_EQ(day.reportMessage(), QStringLiteral("UI 卡顿日报 2026-12-16 卡顿 36 次 / 活跃 1 分钟"));
  const AppLogger::Extra extra = day.reportExtra();
  EXPECT_EQ(extra.value(QStringLiteral("jank_per_min")), QStringLiteral("36.00"));
  EXPECT_EQ(extra.value(QStringLiteral("active_min")), QStringLiteral("1"));
  EXPECT_EQ(extra.value(QStringLiteral("p95_lag_ms")), QStringLiteral("1000"));
  EXPECT_EQ(extra.value(QStringLiteral("top_context")),
            QStringLiteral("k7=8,k6=7,k5=6,k4=5,k3=4,k2=3"));
  EXPECT_EQ(extra.value(QStringLiteral("jank_150ms")), QStringLiteral("20"));
  EXPECT_EQ(extra.value(QStringLiteral("jank_4s")), QStringLiteral("0"));
  EXPECT_EQ(extra.size(), 15);
}

class FixedScenes : public JankSceneSource {
 public:
  JankScene scene() const override { return {}; }
};

class UIJankTrackerRun : public ::testing::Test {
 protected:
  UIJankTrackerRun() : store(Paths::configDirectory() + QStringLiteral("/jank.ini")) {}

  UIJankTracker& makeTracker() {
    tracker = std::make_unique<UIJankTracker>(
        AppLogger::shared(), store, wallClock, [this] { return monotonic; }, scenes);
    return *tracker;
  }
  QString today() const {
    return QDateTime::fromMSecsSinceEpoch(wallClock.nowMSecsSinceEpoch())
        .toString(QStringLiteral("yyyy-MM-dd"));
  }

  SettingsStore store;
  ManualClock wallClock;
  double monotonic = 100;
  FixedScenes scenes;
  std::unique_ptr<UIJankTracker> tracker;
};

TEST_F(UIJankTrackerRun, SamplesOnlyWhileActiveAndRollsTheDay) {
  UIJankTracker& jank = makeTracker();
  jank.start();
  EXPECT_EQ(jank.today().day, today());
  jank.setApplicationActive(true);
  for (const double gap : {0.1, 0.25, 0.249, 8.1, 0.4}) {
    monotonic += gap;
    jank.sample();
  }
  EXPECT_EQ(jank.today().samples, 5);
  EXPECT_EQ(jank.today().histogram, (std::array<qint64, 6>{1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(jank.today().counts,
            (QMap<QString, qint64>{{"chat|m0|150ms", 1}, {"chat|m0|300ms", 1}}));
  EXPECT_NEAR(jank.today().activeSeconds, 0.1 + 0.25 + 0.249 + 0.3 + 0.3, 1e-9);
  // A tick after the app lost activation counts as a sample, never as a jank.
  jank.setApplicationActive(false);
  EXPECT_EQ(JankDay::fromStored(store.value(UIJankTracker::storeKey)), jank.today());
  monotonic += 2;
  jank.sample();
  EXPECT_EQ(jank.today().histogram, (std::array<qint64, 6>{1, 1, 0, 0, 0, 0}));

  // The next day: the ended day's report, then a fresh day.
  const LogCapture capture(QStringLiteral("UIPerf"));
  wallClock.advanceMSecs(86'400'000);
  jank.setApplicationActive(true);
  ASSERT_EQ(capture.lines().size(), 1);
  EXPECT_TRUE(capture.lines()[0].message.startsWith(QStringLiteral("UI 卡顿日报 ")));
  EXPECT_EQ(
      capture.lines()[0].json[QStringLiteral("extra")][QStringLiteral("jank_total")].toString(),
      QStringLiteral("2"));
  EXPECT_EQ(jank.today().day, today());
  EXPECT_EQ(jank.today().samples, 0);
}

TEST_F(UIJankTrackerRun, AStoredDayWithoutSamplesIsDroppedUnreported) {
  const LogCapture capture(QStringLiteral("UIPerf"));
  JankDay earlier;
  earlier.day = QStringLiteral("2001-01-01");
  store.setValue(UIJankTracker::storeKey, earlier.stored());
  makeTracker().start();
  EXPECT_TRUE(capture.lines().isEmpty());
  earlier.samples = 3;
  store.setValue(UIJankTracker::storeKey, earlier.stored());
  makeTracker().start();
  EXPECT_EQ(capture.messages(), QStringList({"UI 卡顿日报 2001-01-01 卡顿 0 次 / 活跃 1 分钟"}));
}

}  // namespace
