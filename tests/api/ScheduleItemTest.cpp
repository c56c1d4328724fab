#include "api/ScheduleItem.h"

#include "core/JsonRead.h"

#include <gtest/gtest.h>

namespace {

QJsonObject parse(const char* json) {
  return JsonRead::parseObject(json).value();
}

TEST(ScheduleItem, ReadsEveryKey) {
  const auto item = ScheduleItem::fromJson(parse(R"({"id":7,"job_id":"j7","task_type":"ai_task",
      "description":"写周报","trigger_type":"cron","trigger_config":{"hour":"9"},
      "next_run_time":"2024-05-01T01:00:00","is_active":false,"execution_count":5,
      "last_execution_status":"success","execution_target":"client_specific",
      "device_id":"dev","miss_policy":"run_late"})"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->id, 7);
  EXPECT_EQ(item->jobId, "j7");
  EXPECT_EQ(item->taskType, "ai_task");
  EXPECT_EQ(item->description, "写周报");
  EXPECT_EQ(item->triggerType, "cron");
  EXPECT_EQ(item->triggerConfig, parse(R"({"hour":"9"})"));
  EXPECT_EQ(item->nextRunTime, QString("2024-05-01T01:00:00"));
  EXPECT_FALSE(item->isActive);
  EXPECT_EQ(item->executionCount, 5);
  EXPECT_EQ(item->knownExecutionCount, 5);
  EXPECT_EQ(item->lastStatus, QString("success"));
  EXPECT_EQ(item->executionTarget, "client_specific");
  EXPECT_EQ(item->deviceId, QString("dev"));
  EXPECT_EQ(item->missPolicy, "run_late");
}

TEST(ScheduleItem, MissingOrMistypedOptionalKeysTakeTheirDefaults) {
  for (const char* json :
       {R"({"id":1,"job_id":"j","description":"d"})",
        R"({"id":1,"job_id":"j","description":"d","task_type":1,"trigger_type":null,
            "trigger_config":[],"next_run_time":3,"is_active":"false","execution_count":"5",
            "last_execution_status":false,"execution_target":{},"device_id":2,"miss_policy":[]})"}) {
    const auto item = ScheduleItem::fromJson(parse(json));
    ASSERT_TRUE(item) << json;
    EXPECT_EQ(item->taskType, "reminder");
    EXPECT_EQ(item->triggerType, "date");
    EXPECT_TRUE(item->triggerConfig.isEmpty());
    EXPECT_FALSE(item->nextRunTime);
    EXPECT_TRUE(item->isActive);
    EXPECT_EQ(item->executionCount, 0);
    EXPECT_FALSE(item->knownExecutionCount);
    EXPECT_FALSE(item->lastStatus);
    EXPECT_EQ(item->executionTarget, "server");
    EXPECT_FALSE(item->deviceId);
    EXPECT_EQ(item->missPolicy, "skip");
  }
}

TEST(ScheduleItem, EmptyStringsArePresent) {
  const auto item = ScheduleItem::fromJson(
      parse(R"({"id":1,"job_id":"","description":"","next_run_time":"","task_type":""})"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->nextRunTime, QString(""));
  EXPECT_EQ(item->taskType, "");
}

TEST(ScheduleItem, RequiredKeysMissingOrMistypedGiveNoItem) {
  for (const char* json :
       {R"({"job_id":"j","description":"d"})", R"({"id":"1","job_id":"j","description":"d"})",
        R"({"id":1.5,"job_id":"j","description":"d"})", R"({"id":1,"description":"d"})",
        R"({"id":1,"job_id":2,"description":"d"})", R"({"id":1,"job_id":"j"})",
        R"({"id":1,"job_id":"j","description":null})"})
    EXPECT_FALSE(ScheduleItem::fromJson(parse(json))) << json;
}

}  // namespace
