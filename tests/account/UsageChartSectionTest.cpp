#include "UsageCenterTestBed.h"

#include "account/DayDetailCard.h"
#include "account/UsageBarChart.h"
#include "account/UsageChartSection.h"
#include "account/UsageRangePicker.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QDate>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

QList<UsageDayRecord> days(int count, qint64 force = 100) {
  QList<UsageDayRecord> list;
  for (int i = 0; i < count; ++i)
    list.append({QDate(2025, 3, 1).addDays(i).toString(Qt::ISODate), force * (i + 1), 0, i});
  return list;
}

void clickDay(UsageBarChart& chart, const UsageDayRecord& day) {
  QTest::mouseClick(&chart, Qt::LeftButton, {},
                    QPoint(qRound(chart.xForDay(day.dayDate())), chart.height() / 2));
}

// One section on its own, with the page's shared value kept here.
class ChartSection : public testing::Test {
 protected:
  ChartSection() {
    section.resize(640, 400);
    section.show();
  }
  std::optional<QString> expanded;
  UsageChartSection section{ThemeManager::shared(),
                            QStringLiteral("原力消耗"),
                            QStringLiteral("bolt.fill"),
                            UsageInks::system(&SystemColors::blue),
                            [](const UsageDayRecord& day) { return day.force; },
                            [](qint64 value) { return QString::number(value); },
                            [this](const std::optional<QString>& title) {
                              expanded = title;
                              section.expandedSectionTitleChanged(title);
                            },
                            nullptr};
};

TEST_F(ChartSection, TimeAxisLabelStrideFollowsTheNumberOfDays) {
  const struct {
    int count;
    int stride;
  } cases[] = {{1, 1}, {7, 1}, {8, 2}, {14, 2}, {15, 5}, {90, 5}};
  for (const auto& c : cases) {
    section.setRecords(days(c.count));
    const QList<qsizetype> labelled = section.chart()->labelledIndexes();
    ASSERT_FALSE(labelled.isEmpty());
    for (qsizetype i = 1; i < labelled.size(); ++i)
      EXPECT_EQ(labelled[i] - labelled[i - 1], c.stride) << c.count;
    EXPECT_EQ(labelled.size(), (c.count + c.stride - 1) / c.stride) << c.count;
  }
  EXPECT_EQ(section.chart()->axisLabel(0), "3月1日");
}

TEST_F(ChartSection, TheChartTellsAScreenReaderItsNameAndEachDaysDateAndValue) {
  section.setRecords(days(2));
  EXPECT_EQ(section.chart()->accessibleName(), "原力消耗图表");
  EXPECT_EQ(section.chart()->accessibleDescription(), "日期 3月1日，值 100；日期 3月2日，值 200");
}

TEST_F(ChartSection, ClickingADayOpensItsCardAndAgainClosesIt) {
  section.setRecords(days(7));
  EXPECT_EQ(section.totalText(), "合计 2800");
  UsageBarChart& chart = *section.chart();
  clickDay(chart, days(7)[4]);
  ASSERT_TRUE(section.selectedRecord());
  EXPECT_EQ(section.selectedRecord()->date, "2025-03-05");
  EXPECT_EQ(expanded, "原力消耗");
  ASSERT_NE(section.detailCard(), nullptr);
  EXPECT_TRUE(section.detailCard()->isVisible());
  EXPECT_EQ(section.detailCard()->dateText(), "3月5日 星期三");
  EXPECT_EQ(section.detailCard()->valueText(), "500");
  // It fades and slides in, then stands at its full height.
  DayDetailCard* card = section.detailCard();
  EXPECT_NE(card->graphicsEffect(), nullptr);
  ASSERT_TRUE(waitUntil([&] {
    return card->graphicsEffect() == nullptr && card->height() == card->sizeHint().height();
  }));
  EXPECT_EQ(section.totalText(), QString());
  const QColor blue = SystemColors::forDarkMode(ThemeManager::shared().isDarkMode()).blue;
  EXPECT_EQ(chart.barColor(4), blue);
  EXPECT_EQ(chart.barColor(3), withOpacity(blue, 0.2));

  // Another day switches the card; the same day again closes it.
  clickDay(chart, days(7)[1]);
  EXPECT_EQ(section.selectedRecord()->date, "2025-03-02");
  EXPECT_EQ(expanded, "原力消耗");
  clickDay(chart, days(7)[1]);
  EXPECT_FALSE(section.selectedRecord());
  EXPECT_EQ(expanded, std::nullopt);
  EXPECT_EQ(section.totalText(), "合计 2800");
  EXPECT_EQ(chart.barColor(3), withOpacity(blue, 0.75));
}

// A pick eases the bars' colours and the total's fade over 0.18 s; read halfway through by
// setting each animation's time.
TEST_F(ChartSection, APickEasesTheBarsAndTheTotalOverTheirTime) {
  section.setRecords(days(7));
  UsageBarChart& chart = *section.chart();
  EXPECT_DOUBLE_EQ(section.totalOpacity(), 1.0);
  clickDay(chart, days(7)[4]);
  QVariantAnimation& ease = chart.colourEase();
  ASSERT_EQ(ease.state(), QAbstractAnimation::Running);
  EXPECT_EQ(ease.duration(), 180);
  ease.pause();
  ease.setCurrentTime(90);
  // Halfway along the ease-in-out: the other days from 0.75 towards 0.2, the picked towards 1.
  EXPECT_NEAR(chart.shownBarColor(3).alphaF(), 0.475, 0.01);
  EXPECT_NEAR(chart.shownBarColor(4).alphaF(), 0.875, 0.01);
  ease.setCurrentTime(180);
  EXPECT_EQ(chart.shownBarColor(3), chart.barColor(3));

  QAbstractAnimation* fade = section.totalFade();
  ASSERT_TRUE(fade);
  EXPECT_EQ(fade->duration(), 180);
  fade->pause();
  fade->setCurrentTime(90);
  EXPECT_NEAR(section.totalOpacity(), 0.5, 0.01);
  fade->setCurrentTime(180);
  EXPECT_DOUBLE_EQ(section.totalOpacity(), 0.0);
}

TEST_F(ChartSection, ClickPicksTheNearestDayAndIgnoresTheAxisArea) {
  section.setRecords(days(7));
  UsageBarChart& chart = *section.chart();
  const QRectF plot = chart.plotArea();
  // A little right of day 3's bar, nearer to it than to day 4.
  const qreal third = chart.xForDay(days(7)[2].dayDate());
  const qreal fourth = chart.xForDay(days(7)[3].dayDate());
  QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(qRound(third + (fourth - third) * 0.3), 5));
  ASSERT_TRUE(section.selectedRecord());
  EXPECT_EQ(section.selectedRecord()->date, "2025-03-03");
  DayDetailCard* card = section.detailCard();
  card->closeButton()->click();
  EXPECT_FALSE(section.selectedRecord());
  EXPECT_EQ(expanded, std::nullopt);
  EXPECT_EQ(section.detailCard(), nullptr);
  // The card leaves the way it came, then is gone.
  EXPECT_FALSE(card->isHidden());
  ASSERT_TRUE(waitUntil([&] { return card->isHidden(); }));

  // Left of the plot, over the value labels: nothing.
  QTest::mouseClick(&chart, Qt::LeftButton, {}, QPoint(qRound(plot.left()) - 3, 50));
  EXPECT_FALSE(section.selectedRecord());
}

TEST_F(ChartSection, NoDaysOrOnlyZerosShowTheEmptyStateAndIgnoreClicks) {
  for (const QList<UsageDayRecord>& records : {QList<UsageDayRecord>(), days(5, 0)}) {
    section.setRecords(records);
    EXPECT_TRUE(section.showsEmptyState());
    EXPECT_FALSE(section.chart()->isVisible());
    EXPECT_EQ(section.totalText(), "合计 0");
    section.handleChartTap(0);
    EXPECT_EQ(section.detailCard(), nullptr);
  }
}

TEST_F(ChartSection, PickOutlivesNewRecordsAndFadesWhenItsDayIsGone) {
  section.setRecords(days(7));
  clickDay(*section.chart(), days(7)[0]);
  QList<UsageDayRecord> later = days(7);
  later.removeFirst();
  section.setRecords(later);
  ASSERT_TRUE(section.selectedRecord());
  EXPECT_EQ(section.detailCard()->dateText(), "3月1日 星期六");
  const QColor blue = SystemColors::forDarkMode(ThemeManager::shared().isDarkMode()).blue;
  for (qsizetype i = 0; i < later.size(); ++i)
    EXPECT_EQ(section.chart()->barColor(i), withOpacity(blue, 0.2));
}

using UsageCharts = UsageCenterTestBed;

TEST_F(UsageCharts, OpeningADayInOneSectionClosesTheOtherAndScrollsToTheCard) {
  answerHistory(historyDays(30));
  showPage(QSize(760, 520));
  ASSERT_TRUE(settleLoads());
  QTest::mouseClick(page->rangePicker(), Qt::LeftButton, {},
                    page->rangePicker()->segmentRect(30).center());
  ASSERT_TRUE(settleLoads());
  QCoreApplication::processEvents();

  UsageChartSection* force = page->forceChart();
  UsageChartSection* calls = page->callsChart();
  const QList<UsageDayRecord> records = UsageCenterView::chartRecords(state->usageHistory(), 30);
  clickDay(*force->chart(), records[3]);
  ASSERT_TRUE(force->selectedRecord());
  EXPECT_EQ(page->expandedSectionTitle(), "原力消耗");

  clickDay(*calls->chart(), records[20]);
  EXPECT_FALSE(force->selectedRecord());
  ASSERT_TRUE(calls->selectedRecord());
  EXPECT_EQ(calls->detailCard()->valueText(), "21 次");
  EXPECT_EQ(page->expandedSectionTitle(), "调用次数");

  // After the card's entry the page scrolls so that the card's bottom meets the view's.
  QScrollArea* scroll = page->scrollArea();
  DayDetailCard* card = calls->detailCard();
  const auto cardBottomInView = [&] {
    return card->mapTo(scroll->viewport(), QPoint(0, card->height())).y();
  };
  ASSERT_TRUE(waitUntil([&] { return cardBottomInView() == scroll->viewport()->height(); }))
      << cardBottomInView() << " " << scroll->viewport()->height();

  card->closeButton()->click();
  EXPECT_FALSE(calls->selectedRecord());
  EXPECT_EQ(page->expandedSectionTitle(), std::nullopt);
}

}  // namespace
