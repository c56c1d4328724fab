// The texts of the activity track and its tool step rows, against a small display table.
#include "chat/engine/ToolDisplay.h"
#include "chat/ui/ActivityTrackText.h"
#include "chat/ui/ToolStepText.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

ToolDisplay trackLookup(const QString& name) {
  if (name == u"read_file")
    return {QStringLiteral("doc"),
            QStringLiteral("正在读取文件…"),
            QStringLiteral("读取了文件"),
            {{QStringLiteral("path"), QStringLiteral("路径")},
             {QStringLiteral("limit"), QStringLiteral("行数")},
             {QStringLiteral("all"), QStringLiteral("全部")}}};
  return ToolDisplay::fallback();
}

ThinkingStep trackStep(StepStatus status, const QString& tool = QStringLiteral("read_file"),
                       QJsonObject input = {}) {
  ThinkingStep step;
  step.type = ThinkingStepType::toolCall;
  step.toolName = tool;
  step.status = status;
  if (!input.isEmpty()) step.toolInput = input;
  return step;
}

ContentBlock toolBlock(const ThinkingStep& step) {
  return ContentBlock::makeTool(step);
}

TEST(ActivityTrackTextTest, DurationsAndEstimates) {
  const QList<std::pair<double, const char*>> durations = {
      {0.4, "<1s"}, {1.5, "2s"}, {59.4, "59s"}, {75, "1m15s"}, {120, "2m"}, {14.6, "15s"}};
  for (const auto& [seconds, text] : durations)
    EXPECT_EQ(ActivityTrackText::formatStepDuration(seconds), QString::fromUtf8(text)) << seconds;
  const QList<std::pair<qint64, const char*>> etas = {
      {0, "预计 半分钟左右"},  {44, "预计 半分钟左右"}, {45, "预计 1 分钟左右"},
      {89, "预计 1 分钟左右"}, {90, "预计 1~3 分钟"},   {180, "预计 3~4 分钟"}};
  for (const auto& [seconds, text] : etas)
    EXPECT_EQ(ActivityTrackText::etaText(seconds), QString::fromUtf8(text)) << seconds;
}

TEST(ActivityTrackTextTest, TheHintIsTheFirstLabelledParameterInKeyOrder) {
  const ThinkingStep longPath =
      trackStep(StepStatus::running, QStringLiteral("read_file"),
                {{"path", "/Users/me/Documents/report.md"}, {"other", "x"}, {"limit", "  "}});
  EXPECT_EQ(ActivityTrackText::paramHint(longPath, trackLookup),
            QStringLiteral("/Users/me/Documents/…"));
  EXPECT_EQ(ActivityTrackText::paramHint(
                trackStep(StepStatus::running, QStringLiteral("read_file"), {{"all", true}}),
                trackLookup),
            QStringLiteral("true"))
      << "a value that is no string gives its text";
  EXPECT_FALSE(ActivityTrackText::paramHint(
      trackStep(StepStatus::running, QStringLiteral("read_file"), {{"other", "x"}}), trackLookup));
  EXPECT_EQ(ActivityTrackText::liveStatusLine({toolBlock(longPath)}, trackLookup),
            QStringLiteral("正在读取文件：/Users/me/Documents/…"));
}

TEST(ActivityTrackTextTest, SummaryAfterTheTurn) {
  ThinkingStep summarised = trackStep(StepStatus::completed);
  summarised.displaySummary = QStringLiteral("读了 3 行");
  const ThinkingStep done = trackStep(StepStatus::completed);
  const ThinkingStep failed = trackStep(StepStatus::failed);
  struct Case {
    const char* name;
    QList<ContentBlock> blocks;
    QString summary;
  };
  const QList<Case> cases = {
      {"thinking only", {ContentBlock::makeThinking(QStringLiteral("想"))}, "思考过程"},
      {"one with a summary", {toolBlock(summarised)}, "读了 3 行"},
      {"one without", {toolBlock(done)}, "读取了文件"},
      {"three done",
       {toolBlock(done), toolBlock(done), toolBlock(done)},
       "已完成 3 步：读取了文件 · 读取了文件 · 读取了文件"},
      {"two done one failed",
       {toolBlock(done), toolBlock(failed), toolBlock(done)},
       "已完成 2 步 · 1 步改用了其他方式"},
      {"only one failed", {toolBlock(failed)}, "已完成 0 步 · 1 步改用了其他方式"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ActivityTrackText::summaryText(c.blocks, trackLookup), c.summary) << c.name;
}

TEST(ActivityTrackTextTest, LiveStatusLine) {
  const ThinkingStep running = trackStep(StepStatus::running, QStringLiteral("unknown"));
  const ThinkingStep done = trackStep(StepStatus::completed);
  const QString heading = QStringLiteral("## **") + QString(61, u'长') + QStringLiteral("**");
  struct Case {
    const char* name;
    QList<ContentBlock> blocks;
    QString line;
  };
  const QList<Case> cases = {
      {"narration after the running step",
       {toolBlock(running),
        ContentBlock::makeThinking(QStringLiteral("先看看\n\n  打开表格 \n  "))},
       "打开表格"},
      {"running without narration", {toolBlock(running)}, "正在处理…"},
      {"headline cut at 60",
       {toolBlock(done), ContentBlock::makeThinking(heading)},
       QString(60, u'长') + QStringLiteral("…")},
      {"an earlier thought",
       {ContentBlock::makeThinking(QStringLiteral("想")), toolBlock(done)},
       "正在思考…"},
      {"no thought", {toolBlock(done)}, "正在处理…"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ActivityTrackText::liveStatusLine(c.blocks, trackLookup), c.line) << c.name;
}

TEST(ActivityTrackTextTest, LiveListAndElapsedTime) {
  QList<ThinkingStep> steps;
  for (int i = 0; i < 5; ++i) steps.append(trackStep(StepStatus::completed));
  steps.append(trackStep(StepStatus::running));
  const QList<ThinkingStep> recent = ActivityTrackText::recentFinishedSteps(steps);
  ASSERT_EQ(recent.size(), 2);
  EXPECT_EQ(recent[1].id, steps[4].id);
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'000'000, Qt::UTC);
  EXPECT_EQ(ActivityTrackText::liveElapsedText(start, start.addMSecs(14'600)),
            QStringLiteral("15s"));
  EXPECT_EQ(ActivityTrackText::liveElapsedText(start, start.addSecs(15)),
            QStringLiteral("15s · 仍在处理"));
  EXPECT_EQ(ActivityTrackText::liveElapsedText(start, start.addSecs(-3)), QStringLiteral("<1s"));
}

TEST(ToolStepTextTest, ResultGist) {
  const QList<std::pair<const char*, std::optional<QString>>> cases = {
      {"  [1, 2, 3]  ", QStringLiteral("返回了 3 条数据")},
      {"{\"a\":1,\"b\":2}", QStringLiteral("返回了数据（2 个字段）")},
      {"[1, 2", QStringLiteral("返回了数据")},
      {"\"quoted\"", QStringLiteral("\"quoted\"")},
      {"\n\nA\n\nB\nC", QStringLiteral("A\nB")},
      {"   ", std::nullopt},
      // A local action's reply: its success flag is no data, its one list is what came back.
      {R"({"ok":true,"files":["a.md","b.md","c.md"],"root":"/p"})",
       QStringLiteral("返回了 3 条数据")},
      {R"({"ok":true,"path":"/p/a.md","size":12})", QStringLiteral("返回了数据（2 个字段）")},
      {R"({"ok":true,"a":[1],"b":[2,3]})", QStringLiteral("返回了数据（2 个字段）")},
      {R"({"ok":true})", std::nullopt},
      {R"({"a":[1,2],"b":2})", QStringLiteral("返回了数据（2 个字段）")},
  };
  for (const auto& [result, gist] : cases) {
    ThinkingStep step = trackStep(StepStatus::completed);
    step.toolResult = QString::fromUtf8(result);
    EXPECT_EQ(ToolStepText::resultSummary(step), gist) << result;
  }
  ThinkingStep spaces = trackStep(StepStatus::completed);
  spaces.toolResult = QStringLiteral("   ");
  EXPECT_TRUE(ToolStepText::canOpen(spaces));
  EXPECT_EQ(ToolStepText::rawText(spaces), QStringLiteral("   "));
  EXPECT_FALSE(ToolStepText::canOpen(trackStep(StepStatus::completed)));
}

// A result that tells only its shape (an object's field count, JSON that does not parse) gives
// way to the tool's own summary where the step has one; a count of items stays.
TEST(ToolStepTextTest, TheToolsOwnSummaryIsTheGistOfAResultThatTellsOnlyItsShape) {
  struct Case {
    const char* result;
    const char* summary;
    std::optional<QString> gist;
  };
  const QList<Case> cases = {
      {R"({"ok":true,"content":"# 演示","path":"/p/README.md","size":12})", "读取 README.md",
       QStringLiteral("读取 README.md")},
      {R"({"ok":true,"content":"# 演示","path":"/p/README.md","size":12})", "",
       QStringLiteral("返回了数据（3 个字段）")},
      {R"({"content":"# 演示)", "读取 README.md", QStringLiteral("读取 README.md")},
      {R"({"ok":true,"files":["a.md","b.md","c.md"],"count":3})", "列出文件夹",
       QStringLiteral("返回了 3 条数据")},
      {"[1, 2, 3]", "列出文件夹", QStringLiteral("返回了 3 条数据")},
      {"第一行\n第二行", "运行命令", QStringLiteral("第一行\n第二行")},
      {R"({"ok":true})", "写入 a.md", std::nullopt},
  };
  for (const Case& c : cases) {
    ThinkingStep step = trackStep(StepStatus::completed);
    step.toolResult = QString::fromUtf8(c.result);
    if (*c.summary) step.displaySummary = QString::fromUtf8(c.summary);
    EXPECT_EQ(ToolStepText::resultSummary(step), c.gist) << c.result << " / " << c.summary;
  }
}

TEST(ToolStepTextTest, TitlesAndParameterRows) {
  ThinkingStep running = trackStep(StepStatus::running, QStringLiteral("read_file"),
                                   {{"path", "/Users/me/Documents/report.md"}});
  EXPECT_EQ(ToolStepText::titleText(running, trackLookup),
            QStringLiteral("正在读取文件：/Users/me/Documents/…"));
  running.progressText = QStringLiteral("第 2/5 页");
  EXPECT_EQ(ToolStepText::titleText(running, trackLookup), QStringLiteral("第 2/5 页"));
  ThinkingStep failed = trackStep(StepStatus::failed);
  EXPECT_EQ(ToolStepText::titleText(failed, trackLookup),
            QStringLiteral("这一步没有成功，已自动尝试其他方式"));
  ThinkingStep empty = trackStep(StepStatus::completed);
  empty.displaySummary = QString();
  EXPECT_EQ(ToolStepText::titleText(empty, trackLookup), QStringLiteral("读取了文件"));

  const ThinkingStep values =
      trackStep(StepStatus::completed, QStringLiteral("read_file"),
                {{"path", ""}, {"limit", 3}, {"all", false}, {"unlabelled", "x"}});
  const QList<QPair<QString, QString>> rows = ToolStepText::parameterRows(values, trackLookup);
  EXPECT_EQ(rows, (QList<QPair<QString, QString>>{{QStringLiteral("全部"), QStringLiteral("否")},
                                                  {QStringLiteral("行数"), QStringLiteral("3")}}));
}

}  // namespace
