#include "chat/engine/ThinkingStep.h"
#include "chat/engine/ThinkingStepRecord.h"
#include "chat/engine/ThinkingStepsFile.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QDateTime kStepStart = QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC);

QJsonObject parsedObject(const char* json) {
  return QJsonDocument::fromJson(QByteArray(json)).object();
}

ThinkingStep toolStep() {
  ThinkingStep step;
  step.type = ThinkingStepType::toolCall;
  step.toolId = "call-1";
  step.toolName = "read_file";
  step.toolInput = parsedObject(R"({"path":"a.txt","limit":20})");
  step.toolResult = "ok";
  step.status = StepStatus::completed;
  step.timestamp = kStepStart;
  step.durationSeconds = 1.5;
  step.displaySummary = "read a.txt";
  return step;
}

TEST(ThinkingStepRecord, RoundTripsThroughJsonAndBackToAStep) {
  ThinkingStep thinking;
  thinking.content = "weighing the options";
  thinking.status = StepStatus::completed;
  thinking.timestamp = kStepStart;
  ThinkingStep running = toolStep();
  running.status = StepStatus::running;
  running.toolResult.reset();
  running.durationSeconds.reset();
  running.displaySummary.reset();
  ThinkingStep failedResult;
  failedResult.type = ThinkingStepType::toolResult;
  failedResult.status = StepStatus::failed;
  failedResult.toolResult = "permission denied";
  failedResult.timestamp = kStepStart;
  failedResult.durationSeconds = 0;
  const ThinkingStep cases[] = {thinking, toolStep(), running, failedResult};
  for (const ThinkingStep& step : cases) {
    const ThinkingStepRecord record = ThinkingStepRecord::fromStep(step);
    const QJsonObject json = record.toJson();
    // Unset fields are left out, never written as null.
    for (const QString& key : json.keys())
      EXPECT_FALSE(json.value(key).isNull()) << key.toStdString();
    const std::optional<ThinkingStepRecord> decoded = ThinkingStepRecord::fromJson(json);
    ASSERT_TRUE(decoded) << step.content.toStdString();
    EXPECT_EQ(*decoded, record);
    const std::optional<ThinkingStep> restored = ThinkingStep::fromRecord(*decoded);
    ASSERT_TRUE(restored);
    EXPECT_NE(restored->id, step.id);
    EXPECT_EQ(restored->type, step.type);
    EXPECT_EQ(restored->content, step.content);
    EXPECT_EQ(restored->toolId, step.toolId);
    EXPECT_EQ(restored->toolName, step.toolName);
    EXPECT_EQ(restored->toolInput, step.toolInput);
    EXPECT_EQ(restored->toolResult, step.toolResult);
    EXPECT_EQ(restored->status, step.status);
    EXPECT_EQ(restored->timestamp, step.timestamp);
    EXPECT_EQ(restored->durationSeconds, step.durationSeconds);
    EXPECT_EQ(restored->displaySummary, step.displaySummary);
  }
}

TEST(ThinkingStepRecord, WritesCamelCaseKeysAndTheInputAsCompactJsonText) {
  ThinkingStep step = toolStep();
  step.progressText = "50%";
  step.etaSeconds = 30;
  const QJsonObject json = ThinkingStepRecord::fromStep(step).toJson();
  EXPECT_EQ(json.keys(), (QStringList{"content", "displaySummary", "durationSeconds", "id",
                                      "status", "timestamp", "toolId", "toolInputJSON", "toolName",
                                      "toolResult", "type"}));
  EXPECT_EQ(json.value("type").toString(), "tool_call");
  EXPECT_EQ(json.value("status").toString(), "completed");
  EXPECT_DOUBLE_EQ(json.value("timestamp").toDouble(), 1'700'000'000.25);
  EXPECT_EQ(json.value("toolInputJSON").toString(), R"({"limit":20,"path":"a.txt"})");

  const std::optional<ThinkingStep> restored =
      ThinkingStep::fromRecord(*ThinkingStepRecord::fromJson(json));
  ASSERT_TRUE(restored);
  EXPECT_FALSE(restored->progressText);
  EXPECT_FALSE(restored->etaSeconds);
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                  .match(restored->id)
                  .hasMatch());
}

TEST(ThinkingStepRecord, DecodingChecksRequiredKeysAndReadsWrongOptionalTypesAsUnset) {
  const struct {
    const char* json;
    bool decodes;
    std::function<void(const ThinkingStepRecord&)> check;
  } cases[] = {
      {R"({"id":"a","type":"thinking","content":"","status":"running","timestamp":1})", true,
       [](const ThinkingStepRecord& r) {
         EXPECT_FALSE(r.toolId);
         EXPECT_FALSE(r.durationSeconds);
       }},
      {R"({"type":"thinking","content":"","status":"running","timestamp":1})", false, {}},
      {R"({"id":"a","content":"","status":"running","timestamp":1})", false, {}},
      {R"({"id":"a","type":"thinking","status":"running","timestamp":1})", false, {}},
      {R"({"id":"a","type":"thinking","content":"","timestamp":1})", false, {}},
      {R"({"id":"a","type":"thinking","content":"","status":"running"})", false, {}},
      {R"({"id":"a","type":"thinking","content":"","status":"running","timestamp":"1"})",
       false,
       {}},
      {R"({"id":7,"type":"thinking","content":"","status":"running","timestamp":1})", false, {}},
      {R"({"id":"a","type":"thinking","content":null,"status":"running","timestamp":1})",
       false,
       {}},
      {R"({"id":"a","type":"thinking","content":"","status":"running","timestamp":1,
           "toolId":null,"toolName":5,"toolResult":["x"],"durationSeconds":"2",
           "displaySummary":{},"toolInputJSON":true})",
       true,
       [](const ThinkingStepRecord& r) {
         EXPECT_FALSE(r.toolId);
         EXPECT_FALSE(r.toolName);
         EXPECT_FALSE(r.toolResult);
         EXPECT_FALSE(r.durationSeconds);
         EXPECT_FALSE(r.displaySummary);
         EXPECT_FALSE(r.toolInputJSON);
       }},
      {R"({"id":"a","type":"future_kind","content":"","status":"paused","timestamp":1.5,
           "durationSeconds":0.25})",
       true,
       [](const ThinkingStepRecord& r) {
         EXPECT_EQ(r.type, "future_kind");
         EXPECT_DOUBLE_EQ(r.timestamp, 1.5);
         EXPECT_EQ(r.durationSeconds, 0.25);
       }},
  };
  for (const auto& c : cases) {
    const std::optional<ThinkingStepRecord> record =
        ThinkingStepRecord::fromJson(parsedObject(c.json));
    ASSERT_EQ(record.has_value(), c.decodes) << c.json;
    if (record && c.check) c.check(*record);
  }
}

TEST(ThinkingStep, FromRecordDropsUnknownKindsAndKeepsOnlyObjectInputs) {
  const struct {
    const char* type;
    const char* status;
    std::optional<QString> toolInputJSON;
    bool givesStep;
    std::optional<QJsonObject> input;
  } cases[] = {
      {"tool_call", "completed", QString(R"({"a":1,"b":"x"})"), true,
       parsedObject(R"({"a":1,"b":"x"})")},
      {"tool_call", "completed", QString("[1,2]"), true, std::nullopt},
      {"tool_call", "completed", QString("not json"), true, std::nullopt},
      {"tool_result", "failed", std::nullopt, true, std::nullopt},
      {"thinking", "running", std::nullopt, true, std::nullopt},
      {"tool", "completed", std::nullopt, false, std::nullopt},
      {"thinking", "Completed", std::nullopt, false, std::nullopt},
      {"thinking", "cancelled", std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    ThinkingStepRecord record;
    record.id = "stored";
    record.type = c.type;
    record.status = c.status;
    record.toolInputJSON = c.toolInputJSON;
    const std::optional<ThinkingStep> step = ThinkingStep::fromRecord(record);
    ASSERT_EQ(step.has_value(), c.givesStep) << c.type << " " << c.status;
    if (step) {
      EXPECT_EQ(step->toolInput, c.input) << c.type;
    }
  }
}

TEST(ThinkingStep, FinishFillsTheDurationOnceAndNeverBelowZero) {
  ThinkingStep step;
  step.timestamp = kStepStart;
  step.finish(StepStatus::completed, true, kStepStart.addMSecs(2500));
  EXPECT_EQ(step.status, StepStatus::completed);
  EXPECT_EQ(step.durationSeconds, 2.5);
  step.finish(StepStatus::failed, true, kStepStart.addSecs(60));
  EXPECT_EQ(step.status, StepStatus::failed);
  EXPECT_EQ(step.durationSeconds, 2.5);

  ThinkingStep future;
  future.timestamp = kStepStart.addSecs(10);
  future.finish(StepStatus::completed, true, kStepStart);
  EXPECT_EQ(future.durationSeconds, 0.0);

  ThinkingStep unfilled;
  unfilled.finish(StepStatus::completed, false, kStepStart);
  EXPECT_FALSE(unfilled.durationSeconds);
}

TEST(ThinkingStep, FinishAllRunningClosesOnlyRunningSteps) {
  QList<ThinkingStep> steps(3);
  for (ThinkingStep& step : steps) step.timestamp = kStepStart;
  steps[1].status = StepStatus::completed;
  EXPECT_EQ(ThinkingStep::finishAllRunning(steps, StepStatus::failed, true, kStepStart.addSecs(1)),
            2);
  EXPECT_EQ(steps[0].status, StepStatus::failed);
  EXPECT_EQ(steps[0].durationSeconds, 1.0);
  EXPECT_EQ(steps[1].status, StepStatus::completed);
  EXPECT_FALSE(steps[1].durationSeconds);
  EXPECT_EQ(ThinkingStep::finishAllRunning(steps, StepStatus::failed, true, kStepStart), 0);
}

TEST(ThinkingStep, EqualityComparesOnlyTheFieldsThatChangeWhileRunning) {
  const struct {
    const char* change;
    std::function<void(ThinkingStep&)> apply;
    bool equal;
  } cases[] = {
      {"nothing", [](ThinkingStep&) {}, true},
      {"etaSeconds", [](ThinkingStep& s) { s.etaSeconds = 9; }, true},
      {"toolInput",
       [](ThinkingStep& s) {
         s.toolInput = QJsonObject{{"x", 1}};
       },
       true},
      {"type", [](ThinkingStep& s) { s.type = ThinkingStepType::toolResult; }, true},
      {"toolId", [](ThinkingStep& s) { s.toolId = "other"; }, true},
      {"toolName", [](ThinkingStep& s) { s.toolName = "other"; }, true},
      {"timestamp", [](ThinkingStep& s) { s.timestamp = s.timestamp.addSecs(1); }, true},
      {"id", [](ThinkingStep& s) { s.id = ThinkingStep::newId(); }, false},
      {"content", [](ThinkingStep& s) { s.content += "."; }, false},
      {"toolResult", [](ThinkingStep& s) { s.toolResult.reset(); }, false},
      {"status", [](ThinkingStep& s) { s.status = StepStatus::failed; }, false},
      {"durationSeconds", [](ThinkingStep& s) { s.durationSeconds = 2; }, false},
      {"displaySummary", [](ThinkingStep& s) { s.displaySummary = "x"; }, false},
      {"progressText", [](ThinkingStep& s) { s.progressText = "10%"; }, false},
  };
  const ThinkingStep base = toolStep();
  for (const auto& c : cases) {
    ThinkingStep changed = base;
    c.apply(changed);
    EXPECT_EQ(changed == base, c.equal) << c.change;
  }
}

QJsonObject stepsFileWith(const char* secondRecord) {
  const QByteArray json = QByteArray(R"({"m-1":[
      {"id":"a","type":"thinking","content":"plan","status":"completed","timestamp":1},)") +
                          secondRecord + R"(],
      "m-2":[{"id":"c","type":"tool_call","content":"","status":"running","timestamp":2}]})";
  return QJsonDocument::fromJson(json).object();
}

TEST(ThinkingStepsFile, ReadsWholeOrNotAtAllAndDropsOnlyUnknownSteps) {
  const struct {
    const char* secondRecord;
    bool readable;
    int stepsOfFirstMessage;
  } cases[] = {
      {R"({"id":"b","type":"tool_result","content":"","status":"failed","timestamp":1})", true, 2},
      {R"({"id":"b","type":"tool_result","content":"","status":"paused","timestamp":1})", true, 1},
      {R"({"id":"b","type":"widget","content":"","status":"failed","timestamp":1})", true, 1},
      {R"({"id":"b","type":"tool_result","content":"","status":"failed"})", false, 0},
      {R"({"id":"b","type":"tool_result","status":"failed","timestamp":1})", false, 0},
      {R"("not a record")", false, 0},
  };
  for (const auto& c : cases) {
    const std::optional<ThinkingStepsFile> file =
        ThinkingStepsFile::fromJson(stepsFileWith(c.secondRecord));
    ASSERT_EQ(file.has_value(), c.readable) << c.secondRecord;
    if (!file) continue;
    const QHash<QString, QList<ThinkingStep>> restored = file->restoredSteps();
    EXPECT_EQ(restored.value("m-1").size(), c.stepsOfFirstMessage) << c.secondRecord;
    ASSERT_EQ(restored.value("m-2").size(), 1);
    EXPECT_EQ(restored.value("m-2")[0].status, StepStatus::completed);
  }
  EXPECT_FALSE(ThinkingStepsFile::fromJson(QJsonObject{{"m-1", QJsonObject()}}));
}

TEST(ThinkingStepsFile, RoundTripsAndLeavesOutMessagesWithoutKnownSteps) {
  const ThinkingStep step = toolStep();
  ThinkingStepsFile written;
  written.setSteps("m-1", {step});
  written.setSteps("m-2", {});
  written.recordsByMessage["m-3"] = {ThinkingStepRecord::fromStep(step)};
  written.recordsByMessage["m-3"][0].type = "widget";
  const std::optional<ThinkingStepsFile> read = ThinkingStepsFile::fromJson(written.toJson());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->recordsByMessage, written.recordsByMessage);
  const QHash<QString, QList<ThinkingStep>> restored = read->restoredSteps();
  EXPECT_EQ(restored.keys(), QStringList{"m-1"});
  EXPECT_EQ(restored.value("m-1")[0].toolInput, step.toolInput);
}

}  // namespace
