#include "AccountGallery.h"
#include "UsageCenterTestBed.h"

#include "account/DailyQuotaCard.h"
#include "account/DayDetailCard.h"
#include "account/ForceDetailRow.h"
#include "account/ForceDetailSection.h"
#include "account/SummaryCard.h"
#include "account/UsageBarChart.h"
#include "account/UsageChartSection.h"
#include "account/UsageRangePicker.h"
#include "account/UsageRangeSummary.h"
#include "account/UsageTodayBoard.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/ThemeManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using UsageCenterPage = UsageCenterTestBed;

// The page as it stands, at twice the scale, as <name>-<mode>.png in <build>/gallery (and
// VELTO_SCREENSHOT_DIR when set).
void savePage(QWidget& page, const QString& name) {
  // Layouts settle on posted events; the picture shows the page as the user would see it.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  QImage image(page.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  page.render(&image);
  const QString mode =
      ThemeManager::shared().isDarkMode() ? QStringLiteral("dark") : QStringLiteral("light");
  const QString file = name + QLatin1Char('-') + mode + QStringLiteral(".png");
  ASSERT_TRUE(saveAccountPicture(image, file)) << file.toStdString();
}

void pickRange(UsageCenterView& page, int days) {
  UsageRangePicker* picker = page.rangePicker();
  QTest::mouseClick(picker, Qt::LeftButton, {}, picker->segmentRect(days).center());
}

TEST_F(UsageCenterPage, ShowsTodayBoardSummaryAndChartsFromTheServiceFigures) {
  answerToday(QJsonObject{{"daily_force_limit", 5000},
                          {"daily_force_remaining", 3800},
                          {"today_force_used", 1200},
                          {"today_call_count", 57}});
  answerCalls(callRecords(3), true);
  answerHistory(historyDays(12));
  showPage();
  ASSERT_TRUE(settleLoads());
  EXPECT_EQ(requestsTo("/api/v2/balance/usage_history").last().query.queryItemValue("days"), "7");
  EXPECT_EQ(requestsTo("/api/v2/balance/transactions").last().query.queryItemValue("size"), "100");

  UsageTodayBoard* board = page->todayBoard();
  EXPECT_TRUE(board->isVisible());
  EXPECT_EQ(board->quotaCard()->numberText(), "3,800");
  EXPECT_EQ(board->quotaCard()->limitText(), "上限 5,000");
  EXPECT_EQ(board->usedTile()->value(), "1,200 原力");
  EXPECT_EQ(board->callsTile()->value(), "57 次");
  ASSERT_TRUE(page->detailSection()->isVisible());
  EXPECT_EQ(page->detailSection()->rows().size(), 3);
  EXPECT_FALSE(page->rangeSummary()->isVisible());
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeManager::shared().setThemeMode(mode);
    savePage(*page, QStringLiteral("usage-centre-today"));
  }

  pickRange(*page, 7);
  ASSERT_TRUE(settleLoads());
  EXPECT_FALSE(board->isVisible());
  EXPECT_FALSE(page->detailSection()->isVisible());
  // The last 7 of the 12 days: days 6 to 12.
  EXPECT_EQ(page->rangeSummary()->headingText(), "近 7 天汇总");
  EXPECT_EQ(page->rangeSummary()->forceCard()->value(), "6,300");
  EXPECT_EQ(page->rangeSummary()->callsCard()->value(), "63");
  EXPECT_EQ(page->forceChart()->totalText(), "合计 6,300");
  EXPECT_EQ(page->callsChart()->totalText(), "合计 63 次");
  EXPECT_EQ(page->forceChart()->chart()->labelledIndexes().size(), 7);
  // The picture shows a picked day's card as well.
  UsageBarChart* chart = page->forceChart()->chart();
  const UsageDayRecord picked = UsageCenterView::chartRecords(state->usageHistory(), 7)[5];
  QTest::mouseClick(chart, Qt::LeftButton, {},
                    QPoint(qRound(chart->xForDay(picked.dayDate())), chart->height() / 2));
  ASSERT_NE(page->forceChart()->detailCard(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !page->forceChart()->detailCard()->graphicsEffect(); }));
  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeManager::shared().setThemeMode(mode);
    savePage(*page, QStringLiteral("usage-centre-range"));
  }
  ThemeManager::shared().setThemeMode(ThemeMode::light);
}

TEST_F(UsageCenterPage, ChartRecordsAreTheLastDaysOfTheRange) {
  QList<UsageDayRecord> history;
  for (int i = 0; i < 12; ++i) history.append({QString::number(i), i, 0, 1});
  const struct {
    int days;
    qsizetype count;
    qint64 firstForce;
  } cases[] = {{0, 7, 5}, {7, 7, 5}, {30, 12, 0}, {90, 12, 0}};
  for (const auto& c : cases) {
    const QList<UsageDayRecord> records = UsageCenterView::chartRecords(history, c.days);
    ASSERT_EQ(records.size(), c.count) << c.days;
    EXPECT_EQ(records.first().force, c.firstForce) << c.days;
    EXPECT_EQ(records.last().force, 11) << c.days;
  }
}

TEST_F(UsageCenterPage, LoadingShowsOnlyUntilTheFirstFiguresArrive) {
  answerHistory({});
  showPage();
  EXPECT_TRUE(page->isShowingLoading());
  ASSERT_TRUE(settleLoads());
  // The history came back empty, but the loading state has ended.
  EXPECT_FALSE(page->isShowingLoading());
  EXPECT_FALSE(page->todayBoard()->showsEmptyState());

  // With figures at hand, a new load keeps the content on screen.
  page->reload();
  EXPECT_TRUE(state->isFetchingHistory());
  EXPECT_FALSE(page->isShowingLoading());
}

TEST_F(UsageCenterPage, TodayWithoutFiguresShowsNoDataAndStillTheDetail) {
  fake.on("GET", "/api/v2/balance/today_usage", FakeReply::raw(500, "down"));
  answerCalls({}, true);
  showPage();
  ASSERT_TRUE(settleLoads());
  EXPECT_TRUE(page->todayBoard()->showsEmptyState());
  EXPECT_FALSE(page->todayBoard()->quotaCard()->isVisible());
  ASSERT_TRUE(page->detailSection()->isVisible());
  EXPECT_TRUE(page->detailSection()->showsEmptyText());

  // Credits are grouped, calls are not.
  const struct {
    qint64 figure;
    const char* used;
    const char* calls;
  } cases[] = {{0, "0 原力", "0 次"}, {1234567, "1,234,567 原力", "1234567 次"}};
  for (const auto& c : cases) {
    answerToday(QJsonObject{{"today_force_used", c.figure}, {"today_call_count", c.figure}});
    page->reload();
    ASSERT_TRUE(settleLoads());
    EXPECT_FALSE(page->todayBoard()->showsEmptyState());
    EXPECT_EQ(page->todayBoard()->usedTile()->value(), c.used);
    EXPECT_EQ(page->todayBoard()->callsTile()->value(), c.calls);
  }
}

TEST_F(UsageCenterPage, RefreshButtonReloadsTodayButNotTheHistory) {
  showPage();
  ASSERT_TRUE(settleLoads());
  const qsizetype history = requestCount("/api/v2/balance/usage_history");
  fake.on("GET", "/api/v2/balance/today_usage", FakeReply::envelope(QJsonObject{}).withDelay(3s));
  KitButton* refresh = page->todayBoard()->refreshButton();
  EXPECT_EQ(refresh->toolTip(), "刷新");
  QTest::mouseClick(refresh, Qt::LeftButton);
  ASSERT_TRUE(fake.waitForRequests(history + 4));
  EXPECT_EQ(requestCount("/api/v2/balance/today_usage"), 2);
  EXPECT_EQ(requestCount("/api/v2/balance/transactions"), 2);
  EXPECT_EQ(requestCount("/api/v2/balance/usage_history"), history);

  // While today's figures load, the button spins and takes no click, and the timer's
  // reloads send no second today request.
  EXPECT_TRUE(page->todayBoard()->isRefreshSpinning());
  EXPECT_FALSE(refresh->isEnabled());
  page->setRefreshInterval(20ms);
  page->hide();
  page->show();
  ASSERT_TRUE(
      waitUntil([&] { return requestCount("/api/v2/balance/usage_history") >= history + 3; }));
  EXPECT_TRUE(state->isFetchingStats());
  EXPECT_EQ(requestCount("/api/v2/balance/today_usage"), 2);
}

TEST_F(UsageCenterPage, SwitchingTheRangeReloadsAllThreeWithItsDays) {
  showPage();
  ASSERT_TRUE(settleLoads());
  const struct {
    int days;
    const char* asked;
  } cases[] = {{30, "30"}, {0, "7"}, {90, "90"}};
  for (const auto& c : cases) {
    const qsizetype today = requestCount("/api/v2/balance/today_usage");
    pickRange(*page, c.days);
    EXPECT_EQ(page->selectedDays(), c.days);
    ASSERT_TRUE(settleLoads());
    EXPECT_EQ(requestCount("/api/v2/balance/today_usage"), today + 1) << c.days;
    EXPECT_EQ(requestsTo("/api/v2/balance/usage_history").last().query.queryItemValue("days"),
              c.asked);
  }
}

TEST_F(UsageCenterPage, SignInAndANewIdentityReloadButSignOutDoesNot) {
  showPage();
  ASSERT_TRUE(settleLoads());
  const struct {
    std::function<void()> change;
    qsizetype added;
  } cases[] = {
      {[&] { state->setIsAuthenticated(true); }, 1},
      {[&] { state->setIsAuthenticated(false); }, 0},
      {[&] { state->setUserUnionId(QStringLiteral("on_2")); }, 1},
      {[&] { state->setUserUnionId(std::nullopt); }, 0},
  };
  for (const auto& c : cases) {
    const qsizetype before = requestCount("/api/v2/balance/usage_history");
    c.change();
    ASSERT_TRUE(settleLoads());
    EXPECT_EQ(requestCount("/api/v2/balance/usage_history"), before + c.added);
  }
}

TEST_F(UsageCenterPage, DetailExpansionSurvivesARangeSwitchAndANewReply) {
  answerCalls(callRecords(9), true);
  showPage();
  ASSERT_TRUE(settleLoads());
  QTest::mouseClick(page->detailSection()->toggleButton(), Qt::LeftButton);
  EXPECT_EQ(page->detailSection()->rows().size(), 9);
  pickRange(*page, 30);
  pickRange(*page, 0);
  ASSERT_TRUE(settleLoads());
  EXPECT_TRUE(page->detailSection()->isExpanded());
  EXPECT_EQ(page->detailSection()->rows().size(), 9);
}

}  // namespace
