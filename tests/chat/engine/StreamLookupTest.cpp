#include "chat/engine/StreamLookup.h"

#include <gtest/gtest.h>

namespace {

ThinkingStep lookupStep(ThinkingStepType type, std::optional<QString> toolId, StepStatus status) {
  ThinkingStep step;
  step.type = type;
  step.toolId = std::move(toolId);
  step.status = status;
  return step;
}

TEST(StreamLookupTest, StepLookupsScanFromTheEnd) {
  using T = ThinkingStepType;
  using S = StepStatus;
  const QList<ThinkingStep> steps = {
      lookupStep(T::toolCall, QStringLiteral("a"), S::completed),  // 0
      lookupStep(T::toolCall, QStringLiteral("a"), S::running),    // 1
      lookupStep(T::toolCall, QStringLiteral("b"), S::completed),  // 2
      lookupStep(T::thinking, QStringLiteral("c"), S::running),    // 3
      lookupStep(T::toolCall, std::nullopt, S::running),           // 4
      lookupStep(T::thinking, std::nullopt, S::completed),         // 5
  };
  struct Case {
    const char* id;
    std::optional<qsizetype> running;
    std::optional<qsizetype> forResult;
  };
  const Case cases[] = {
      {"a", 1, 1},
      {"b", std::nullopt, 2},             // completed steps take results, never merges
      {"c", std::nullopt, std::nullopt},  // a thinking step is no tool call
      {"", std::nullopt, 4},              // no id: the last tool step
      {"z", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const QString id = QString::fromUtf8(c.id);
    EXPECT_EQ(StreamLookup::runningToolCallIndex(steps, id), c.running) << c.id;
    EXPECT_EQ(StreamLookup::toolCallIndexForResult(steps, id), c.forResult) << c.id;
  }
}

TEST(StreamLookupTest, BlockLookupsFindTheLastMatch) {
  const auto tool = [](const char* id) {
    return ContentBlock::makeTool(
        lookupStep(ThinkingStepType::toolCall, QString::fromUtf8(id), StepStatus::running));
  };
  const QList<ContentBlock> blocks = {ContentBlock::makeText("一"), tool("a"),
                                      ContentBlock::makeText("二"), tool("a"),
                                      ContentBlock::makeThinking("想")};
  EXPECT_EQ(StreamLookup::toolBlockIndex(blocks, QStringLiteral("a")), 3);
  EXPECT_EQ(StreamLookup::toolBlockIndex(blocks, QStringLiteral("b")), std::nullopt);
  EXPECT_EQ(StreamLookup::lastTextBlock(blocks), 2);
  EXPECT_EQ(StreamLookup::lastTextBlock({ContentBlock::makeThinking("想")}), std::nullopt);
}

}  // namespace
