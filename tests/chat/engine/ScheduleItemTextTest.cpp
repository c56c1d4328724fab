#include "api/ScheduleItem.h"
#include "chat/engine/ScheduleItemText.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

ScheduleItem scheduleItem(const QString& triggerType, const char* config) {
  ScheduleItem item;
  item.triggerType = triggerType;
  item.triggerConfig = QJsonDocument::fromJson(config).object();
  return item;
}

TEST(ScheduleItemText, TriggersInWords) {
  const struct {
    QString type;
    const char* config;
    QString text;
  } cases[] = {
      {"date", "{}", "单次"},
      {"interval", R"({"weeks": 0, "hours": 2})", "每2小时"},
      {"interval", R"({"minutes": "30"})", "每30分钟"},
      {"interval", R"({"days": 1.9, "hours": 5})", "每1天"},
      {"interval", R"({"weeks": 1, "seconds": 9})", "每1周"},
      {"interval", R"({"seconds": "+45"})", "每45秒"},
      {"interval", R"({"hours": "2h", "minutes": "", "seconds": "-"})", "循环"},
      {"interval", R"({"weeks": 0, "days": -3, "hours": 0.5})", "循环"},
      {"cron", R"({"hour": 8, "minute": 5, "day_of_week": "MON-FRI"})", "工作日 08:05"},
      {"cron", R"({"day_of_week": "sun"})", "周日"},
      {"cron", R"({"day_of_week": "0-4", "hour": "9", "minute": "x"})", "工作日 09:00"},
      {"cron", R"({"day": "15", "hour": 9})", "每月15日 09:00"},
      {"cron", R"({"hour": "*"})", "定期"},
      {"cron", R"({"hour": 7})", "每天 07:00"},
      {"cron", R"({"day_of_week": "1,3", "hour": 20})", "1,3 20:00"},
      {"cron", R"({"day_of_week": "*", "day": "*", "hour": "", "minute": 30})", "定期"},
      {"calendar", "{}", "calendar"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScheduleItemText::triggerDescription(scheduleItem(c.type, c.config)), c.text)
        << c.config;
}

TEST(ScheduleItemText, ConfigValuesAsTextAndAsIntegers) {
  const ScheduleItem item = scheduleItem(
      "cron", R"({"s": "abc", "i": 42, "f": -2.7, "big": 1e300, "plus": "+7", "neg": "-3",
                 "empty": "", "sign": "+", "b": true})");
  EXPECT_EQ(ScheduleItemText::configString(item, "s"), QStringLiteral("abc"));
  EXPECT_EQ(ScheduleItemText::configString(item, "i"), QStringLiteral("42"));
  EXPECT_EQ(ScheduleItemText::configString(item, "f"), std::nullopt);
  EXPECT_EQ(ScheduleItemText::configString(item, "missing"), std::nullopt);
  EXPECT_EQ(ScheduleItemText::configInt(item, "i"), 42);
  EXPECT_EQ(ScheduleItemText::configInt(item, "f"), -2);
  EXPECT_EQ(ScheduleItemText::configInt(item, "big"), std::nullopt);
  EXPECT_EQ(ScheduleItemText::configInt(item, "plus"), 7);
  EXPECT_EQ(ScheduleItemText::configInt(item, "neg"), -3);
  EXPECT_EQ(ScheduleItemText::configInt(item, "empty"), std::nullopt);
  EXPECT_EQ(ScheduleItemText::configInt(item, "sign"), std::nullopt);
  EXPECT_EQ(ScheduleItemText::configInt(item, "s"), std::nullopt);
  EXPECT_EQ(ScheduleItemText::configInt(item, "b"), std::nullopt);
}

TEST(ScheduleItemText, NextRunInChinaTime) {
  const struct {
    std::optional<QString> nextRun;
    QString text;
  } cases[] = {
      {std::nullopt, "—"},
      {QString(), "—"},
      {"2025-06-01T16:30:00", "06-02 00:30"},
      {"2025-06-01T03:04:05.123456", "06-01 11:04"},
      {"2025-12-31 23:59:59", "01-01 07:59"},
      {"2025-06-01T16:30:00+08:00", "2025-06-01 16:30"},
      {"2025-13-01T16:30:00", "2025-13-01 16:30"},
      {"soon", "soon"},
  };
  for (const auto& c : cases) {
    ScheduleItem item;
    item.nextRunTime = c.nextRun;
    EXPECT_EQ(ScheduleItemText::nextRunDisplay(item), c.text)
        << c.nextRun.value_or("none").toStdString();
  }
}

TEST(ScheduleItemText, WhereTheJobRuns) {
  const std::pair<QString, QString> cases[] = {{"server", "云端"},
                                               {"client_specific", "此设备"},
                                               {"client_any", "任意设备"},
                                               {"edge", "edge"}};
  for (const auto& [target, label] : cases) {
    ScheduleItem item;
    item.executionTarget = target;
    EXPECT_EQ(ScheduleItemText::executorLabel(item), label);
  }
}

}  // namespace
