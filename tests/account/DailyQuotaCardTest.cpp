#include "account/DailyQuotaCard.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(DailyQuotaCardTest, ShowsEachCaseOfTheAllowance) {
  const QString unlimitedNote = QStringLiteral("未配置每日原力上限（不限额）");
  const QString unassignedNote =
      QStringLiteral("请联系管理员开通；这不是「今天用完了」，明天也不会恢复");
  const struct {
    std::optional<bool> unlimited;
    std::optional<qint64> limit;
    std::optional<qint64> remaining;
    qint64 used;
    const char* number;
    const char* caption;
    QString limitText;
    QString usedText;
    QString percent;
    bool red;
    bool warning;
    QString note;
  } cases[] = {
      {{},
       5000,
       3800,
       1200,
       "3,800",
       "原力可用",
       "上限 5,000",
       "今日已用 1,200 / 5,000 原力",
       "24%",
       false,
       false,
       {}},
      {{},
       1000,
       150,
       850,
       "150",
       "原力可用",
       "上限 1,000",
       "今日已用 850 / 1,000 原力",
       "85%",
       false,
       false,
       {}},
      {{},
       1000,
       149,
       851,
       "149",
       "原力可用",
       "上限 1,000",
       "今日已用 851 / 1,000 原力",
       "85%",
       true,
       false,
       {}},
      {{},
       1000,
       0,
       1200,
       "0",
       "原力可用",
       "上限 1,000",
       "今日已用 1,200 / 1,000 原力",
       "100%",
       true,
       true,
       {}},
      {{},
       1000,
       {},
       300,
       "0",
       "原力可用",
       "上限 1,000",
       "今日已用 300 / 1,000 原力",
       "30%",
       false,
       true,
       {}},
      {{}, {}, 7, 40, "40", "原力·今日已用", {}, {}, {}, false, false, unlimitedNote},
      {true, 5000, 3000, 2000, "2,000", "原力·今日已用", {}, {}, {}, false, false, unlimitedNote},
      {false, {}, 7, 0, "0", "原力·今日已用", "上限 未分配", {}, {}, false, false, unassignedNote},
      {{}, 0, 0, 0, "0", "原力·今日已用", "上限 未分配", {}, {}, false, false, unassignedNote},
      {{},
       1000,
       1100,
       -100,
       "1,100",
       "原力可用",
       "上限 1,000",
       "今日已用 -100 / 1,000 原力",
       "0%",
       false,
       false,
       {}},
  };
  ThemeManager& theme = ThemeManager::shared();
  theme.setThemeMode(ThemeMode::light);
  DailyQuotaCard card(theme);
  card.resize(600, 200);
  for (const auto& c : cases) {
    ForceUsageStats stats;
    stats.isUnlimited = c.unlimited;
    stats.dailyForceLimit = c.limit;
    stats.dailyForceRemaining = c.remaining;
    stats.todayForceUsed = c.used;
    card.setStats(stats);
    SCOPED_TRACE(c.number + std::string(" ") + std::to_string(c.used));
    EXPECT_EQ(card.numberText(), QString::fromUtf8(c.number));
    EXPECT_EQ(card.captionText(), QString::fromUtf8(c.caption));
    EXPECT_EQ(card.limitText(), c.limitText);
    EXPECT_EQ(card.showsBar(), !c.usedText.isEmpty());
    EXPECT_EQ(card.usedText(), c.usedText);
    EXPECT_EQ(card.percentText(), c.percent);
    EXPECT_EQ(card.alarmColor(), c.red ? SystemColors::light().red : SystemColors::light().blue);
    EXPECT_EQ(card.numberColor(), c.red ? SystemColors::light().red : theme.currentTheme().label);
    EXPECT_EQ(card.showsWarning(), c.warning);
    EXPECT_EQ(card.noteText(), c.note);
  }
}

TEST(DailyQuotaCardTest, BarFillIsTheUsedShareCappedAtFull) {
  const struct {
    qint64 used;
    double fill;
  } cases[] = {{1200, 0.24}, {851, 0.851}, {5000, 1}, {9000, 1}, {-100, 0}};
  for (const auto& c : cases) {
    ForceUsageStats stats;
    stats.dailyForceLimit = c.used == 851 ? 1000 : 5000;
    stats.todayForceUsed = c.used;
    EXPECT_DOUBLE_EQ(DailyQuotaCard::quota(stats).fill, c.fill) << c.used;
  }
}

}  // namespace
