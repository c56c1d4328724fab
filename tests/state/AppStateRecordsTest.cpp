#include "state/ApiCallRecord.h"
#include "state/ForceUsageStats.h"
#include "state/ThirdPanel.h"
#include "state/UsageDayRecord.h"

#include "core/JsonRead.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

TEST(ApiCallRecord, DisplayTimeKeepsMonthDayHourMinute) {
  const struct {
    const char* calledAt;
    const char* expected;
  } cases[] = {
      {"2025-03-07 14:05:09", "03-07 14:05"},
      {"2025-03-07 14:05", "03-07 14:05"},
      {"2025-03-07T14:05:09", "2025-03-07T14:05:09"},
      {"2025-03 14:05", "2025-03 14:05"},
      {"2025-03-07 14", "2025-03-07 14"},
      {"  2025-03-07   14:05:09 ", "03-07 14:05"},
  };
  for (const auto& c : cases) {
    ApiCallRecord record;
    record.calledAt = QString::fromUtf8(c.calledAt);
    EXPECT_EQ(record.displayTime(), QString::fromUtf8(c.expected)) << c.calledAt;
  }
}

TEST(ApiCallRecord, DisplayTitleTakesFirstNonEmptyLabel) {
  ApiCallRecord record;
  EXPECT_EQ(record.displayTitle(), "未知");
  record.modelOrType = "gpt";
  EXPECT_EQ(record.displayTitle(), "gpt");
  record.typeLabel = "对话";
  EXPECT_EQ(record.displayTitle(), "对话");
  record.detailLabel = "写作";
  EXPECT_EQ(record.displayTitle(), "写作");
}

TEST(ApiCallRecord, ReadsRecordsLenientlyWithNewIds) {
  const auto json = JsonRead::parseObject(
      R"({"calledAt":"2025-03-07 14:05:09","forceCost":12,"cnyAmount":"0.5","inputTokens":"9"})");
  const auto first = ApiCallRecord::fromJson(*json);
  const auto second = ApiCallRecord::fromJson(*json);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->force, 12);
  EXPECT_DOUBLE_EQ(first->cny, 0.5);
  EXPECT_EQ(first->inputTokens, 0);
  EXPECT_NE(first->id, second->id);
  EXPECT_FALSE(ApiCallRecord::fromJson(*JsonRead::parseObject(R"({"calledAt":5})")));
}

TEST(UsageDayRecord, DayDateFallsBackToNow) {
  UsageDayRecord day;
  day.date = "2025-03-07";
  EXPECT_EQ(day.dayDate(), QDate(2025, 3, 7).startOfDay());
  day.date = "2025-13-40";
  const QDateTime before = QDateTime::currentDateTime();
  EXPECT_GE(day.dayDate(), before);
}

TEST(UsageDayRecord, CnyAsNumberOrDecimalText) {
  const struct {
    const char* json;
    double cny;
  } cases[] = {{R"({"date":"d","cny":2.25})", 2.25},
               {R"({"date":"d","cny":"1.5"})", 1.5},
               {R"({"date":"d","cny":"abc"})", 0},
               {R"({"date":"d","cny":true})", 0}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(UsageDayRecord::fromJson(*JsonRead::parseObject(c.json))->cny, c.cny)
        << c.json;
  }
  EXPECT_FALSE(UsageDayRecord::fromJson(*JsonRead::parseObject(R"({"force":1})")));
}

TEST(ForceUsageStats, MissingKeysTakeTheirDefaults) {
  const auto stats = ForceUsageStats::fromJson(
      *JsonRead::parseObject(R"({"today_force_used":12,"today_cny_used":"0.35"})"));
  EXPECT_EQ(stats.todayForceUsed, 12);
  EXPECT_DOUBLE_EQ(stats.todayCNYUsed, 0.35);
  EXPECT_EQ(stats.effectiveBalance, 0);
  EXPECT_EQ(stats.creditForce, 0);
  EXPECT_TRUE(stats.isSufficient);
  EXPECT_FALSE(stats.dailyForceLimit);
  EXPECT_FALSE(stats.isUnlimited);

  const auto full = ForceUsageStats::fromJson(*JsonRead::parseObject(
      R"({"balance":{"effective_balance":90,"credit_force":40,"is_sufficient":false},
          "daily_force_limit":100,"daily_force_remaining":10,"is_unlimited":true})"));
  EXPECT_EQ(full.effectiveBalance, 90);
  EXPECT_EQ(full.creditForce, 40);
  EXPECT_FALSE(full.isSufficient);
  EXPECT_EQ(full.dailyForceLimit, 100);
  EXPECT_EQ(full.dailyForceRemaining, 10);
  EXPECT_EQ(full.isUnlimited, true);
}

TEST(ThirdPanel, AbsentOriginDiffersFromEmptyOrigin) {
  const ThirdPanel absent{ThirdPanel::Web{"u", "t", std::nullopt, std::nullopt}};
  const ThirdPanel empty{ThirdPanel::Web{"u", "t", std::nullopt, QString()}};
  EXPECT_NE(absent, empty);
  EXPECT_EQ(absent, (ThirdPanel{ThirdPanel::Web{"u", "t", std::nullopt, std::nullopt}}));
  EXPECT_EQ(ThirdPanel(), ThirdPanel{ThirdPanel::Thinking{}});
  EXPECT_NE(ThirdPanel(), (ThirdPanel{ThirdPanel::Excel{"a.xlsx"}}));
}

}  // namespace
