#include "chat/engine/ChatMessage.h"
#include "chat/engine/WSConnectionState.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const QDateTime kMessageStart = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

ThinkingStep stepWithStatus(StepStatus status) {
  ThinkingStep step;
  step.type = ThinkingStepType::toolCall;
  step.status = status;
  step.timestamp = kMessageStart;
  return step;
}

ConfirmActionData confirmCard() {
  return {"h-1", "删除文件？", "drive", "delete", {{"path", "/a"}}, 60, true, kMessageStart};
}

ChatMessage replyWithEverything() {
  ChatMessage message = ChatMessage::make("m-1", ChatMessage::Role::assistant, "hello", true);
  message.timestamp = kMessageStart;
  message.thinkingSteps = {stepWithStatus(StepStatus::completed)};
  message.contentBlocks = {ContentBlock::makeText("hello"),
                           ContentBlock::makeTool(stepWithStatus(StepStatus::running)),
                           ContentBlock::makeConfirmAction(confirmCard())};
  message.images = {MessageAttachment::make({QByteArray("pdf"), "application/pdf"})};
  message.elapsedSeconds = 3.5;
  message.model = "m";
  message.liveStatus = "searching";
  message.freeformMeta = FreeformMeta{"non_preset", true, {{"c", "2024", "f", 3, true}}};
  message.serverMsgId = "s-1";
  message.rating = 1;
  return message;
}

TEST(ChatMessage, ConstructionDefaults) {
  const QDateTime before = QDateTime::currentDateTimeUtc();
  const ChatMessage message = ChatMessage::make("m-1", ChatMessage::Role::assistant, "", true);
  EXPECT_GE(message.timestamp, before);
  EXPECT_TRUE(message.isStreaming);
  EXPECT_TRUE(message.thinkingSteps.isEmpty());
  EXPECT_TRUE(message.contentBlocks.isEmpty());
  EXPECT_TRUE(message.images.isEmpty());
  EXPECT_FALSE(message.elapsedSeconds || message.model || message.liveStatus ||
               message.freeformMeta || message.serverMsgId);
  EXPECT_EQ(message.rating, 0);
}

TEST(ChatMessage, AnyChangedFieldMakesADifferentMessage) {
  const struct {
    const char* change;
    std::function<void(ChatMessage&)> apply;
    bool equal;
  } cases[] = {
      {"nothing", [](ChatMessage&) {}, true},
      {"id", [](ChatMessage& m) { m.id = "m-2"; }, false},
      {"role", [](ChatMessage& m) { m.role = ChatMessage::Role::user; }, false},
      {"text", [](ChatMessage& m) { m.text += "!"; }, false},
      {"text of the same length", [](ChatMessage& m) { m.text = "hellO"; }, false},
      {"isStreaming", [](ChatMessage& m) { m.isStreaming = false; }, false},
      {"a step's status", [](ChatMessage& m) { m.thinkingSteps[0].status = StepStatus::failed; },
       false},
      {"a step's tool input only",
       [](ChatMessage& m) {
         m.thinkingSteps[0].toolInput = QJsonObject{{"k", 1}};
       },
       true},
      {"a block's text", [](ChatMessage& m) { m.contentBlocks[0].text = "x"; }, false},
      {"a tool block's progress",
       [](ChatMessage& m) { m.contentBlocks[1].toolStep->progressText = "1/3"; }, false},
      {"a card's params",
       [](ChatMessage& m) { m.contentBlocks[2].confirmAction->params["path"] = "/b"; }, false},
      {"a block appended", [](ChatMessage& m) { m.contentBlocks.append(ContentBlock()); }, false},
      {"timestamp", [](ChatMessage& m) { m.timestamp = m.timestamp.addMSecs(1); }, false},
      {"an image remade from the same bytes",
       [](ChatMessage& m) {
         m.images = {MessageAttachment::make({QByteArray("pdf"), "application/pdf"})};
       },
       false},
      {"an image's data only", [](ChatMessage& m) { m.images[0].image.data = "other"; }, true},
      {"elapsedSeconds", [](ChatMessage& m) { m.elapsedSeconds.reset(); }, false},
      {"model", [](ChatMessage& m) { m.model = "n"; }, false},
      {"liveStatus", [](ChatMessage& m) { m.liveStatus = "reading"; }, false},
      {"freeformMeta provenance",
       [](ChatMessage& m) { m.freeformMeta->provenances[0].permEnforced = false; }, false},
      {"serverMsgId", [](ChatMessage& m) { m.serverMsgId.reset(); }, false},
      {"rating", [](ChatMessage& m) { m.rating = -1; }, false},
  };
  const ChatMessage base = replyWithEverything();
  for (const auto& c : cases) {
    ChatMessage changed = base;
    c.apply(changed);
    EXPECT_EQ(changed == base, c.equal) << c.change;
  }
}

TEST(ChatMessage, CopiesAreIndependentValues) {
  const ChatMessage original = replyWithEverything();
  ChatMessage copy = original;
  EXPECT_EQ(copy, original);
  copy.finishRunningSteps(StepStatus::failed, kMessageStart.addSecs(4));
  copy.text += " world";
  EXPECT_TRUE(original.isStreaming);
  EXPECT_EQ(original.contentBlocks[1].toolStep->status, StepStatus::running);
  EXPECT_EQ(original.text, "hello");
  EXPECT_NE(copy, original);
}

TEST(ChatMessage, StatusOperations) {
  // Each case starts from a message with one running tool block and the given steps.
  const struct {
    const char* name;
    bool streaming;
    QList<StepStatus> steps;
    std::function<int(ChatMessage&)> operation;
    int changed;
    bool streamingAfter;
  } cases[] = {
      {"finishAll counts blocks and steps",
       true,
       {StepStatus::running, StepStatus::completed, StepStatus::running},
       [](ChatMessage& m) {
         return m.finishAllRunningSteps(StepStatus::completed, true, kMessageStart);
       },
       3,
       true},
      {"settle while streaming does nothing",
       true,
       {StepStatus::running},
       [](ChatMessage& m) { return m.settleRunningStepsIfIdle(StepStatus::failed, kMessageStart); },
       0,
       true},
      {"settle when idle closes every running step",
       false,
       {StepStatus::running},
       [](ChatMessage& m) { return m.settleRunningStepsIfIdle(StepStatus::failed, kMessageStart); },
       2,
       false},
  };
  for (const auto& c : cases) {
    ChatMessage message = ChatMessage::make("m", ChatMessage::Role::assistant, "", c.streaming);
    message.contentBlocks = {ContentBlock::makeTool(stepWithStatus(StepStatus::running))};
    for (StepStatus status : c.steps) message.thinkingSteps.append(stepWithStatus(status));
    const ChatMessage before = message;
    EXPECT_EQ(c.operation(message), c.changed) << c.name;
    EXPECT_EQ(message.isStreaming, c.streamingAfter) << c.name;
    if (c.changed == 0) {
      EXPECT_EQ(message, before) << c.name;
      EXPECT_TRUE(message.hasRunningSteps()) << c.name;
    } else {
      EXPECT_FALSE(message.hasRunningSteps()) << c.name;
    }
  }
}

TEST(ChatMessage, FinishRunningStepsEndsStreamingAndClosesStepsWithTheirDurations) {
  ChatMessage idle = ChatMessage::make("m", ChatMessage::Role::assistant, "x", true);
  idle.finishRunningSteps(StepStatus::completed, kMessageStart);
  EXPECT_FALSE(idle.isStreaming);

  ChatMessage busy = ChatMessage::make("m", ChatMessage::Role::assistant, "", true);
  busy.thinkingSteps = {stepWithStatus(StepStatus::running)};
  busy.contentBlocks = {ContentBlock::makeTool(stepWithStatus(StepStatus::running))};
  busy.finishRunningSteps(StepStatus::failed, kMessageStart.addSecs(2));
  EXPECT_FALSE(busy.isStreaming);
  EXPECT_EQ(busy.thinkingSteps[0].status, StepStatus::failed);
  EXPECT_EQ(busy.thinkingSteps[0].durationSeconds, 2.0);
  EXPECT_EQ(busy.contentBlocks[0].toolStep->status, StepStatus::failed);
  EXPECT_EQ(busy.contentBlocks[0].toolStep->durationSeconds, 2.0);
}

TEST(ChatMessage, HasRunningStepsLooksAtStepsAndToolBlocks) {
  ChatMessage message = ChatMessage::make("m", ChatMessage::Role::assistant, "", false);
  EXPECT_FALSE(message.hasRunningSteps());
  message.contentBlocks = {ContentBlock::makeText("t"),
                           ContentBlock::makeTool(stepWithStatus(StepStatus::completed))};
  EXPECT_FALSE(message.hasRunningSteps());
  message.thinkingSteps = {stepWithStatus(StepStatus::running)};
  EXPECT_TRUE(message.hasRunningSteps());
  message.thinkingSteps.clear();
  message.contentBlocks.append(ContentBlock::makeTool(stepWithStatus(StepStatus::running)));
  EXPECT_TRUE(message.hasRunningSteps());
}

TEST(ContentBlock, SettledForDisplayShowsRunningToolsAsCompletedWithoutTouchingTheStore) {
  const QList<ContentBlock> stored = {ContentBlock::makeText("t"),
                                      ContentBlock::makeTool(stepWithStatus(StepStatus::running)),
                                      ContentBlock::makeTool(stepWithStatus(StepStatus::failed))};
  const QList<ContentBlock> shown = ContentBlock::settledForDisplay(stored);
  EXPECT_EQ(shown[1].toolStep->status, StepStatus::completed);
  EXPECT_FALSE(shown[1].toolStep->durationSeconds);
  EXPECT_EQ(shown[2].toolStep->status, StepStatus::failed);
  EXPECT_EQ(stored[1].toolStep->status, StepStatus::running);

  // Nothing running: the very same storage comes back, so a redraw compares it at once.
  const QList<ContentBlock> settled = ContentBlock::settledForDisplay(shown);
  EXPECT_EQ(settled.constData(), shown.constData());
}

TEST(ContentBlock, MakersSetExactlyTheMemberOfTheirType) {
  const ContentBlock blocks[] = {ContentBlock::makeText("a"), ContentBlock::makeThinking("b"),
                                 ContentBlock::makeTool(ThinkingStep()),
                                 ContentBlock::makeConfirmAction(confirmCard()),
                                 ContentBlock::makeFileChange(FileChangeData())};
  for (const ContentBlock& block : blocks) {
    EXPECT_EQ(block.toolStep.has_value(), block.type == ContentBlockType::tool);
    EXPECT_EQ(block.confirmAction.has_value(), block.type == ContentBlockType::confirmAction);
    EXPECT_EQ(block.fileChange.has_value(), block.type == ContentBlockType::fileChange);
    EXPECT_EQ(block.id.size(), 36);
  }
  EXPECT_NE(blocks[0].id, ContentBlock::makeText("a").id);
}

TEST(WSConnectionState, EqualByCaseAndReconnectAttempt) {
  const struct {
    WSConnectionState a;
    WSConnectionState b;
    bool equal;
  } cases[] = {
      {WSConnectionState::disconnected(), WSConnectionState::disconnected(), true},
      {WSConnectionState::reconnecting(2), WSConnectionState::reconnecting(2), true},
      {WSConnectionState::reconnecting(2), WSConnectionState::reconnecting(3), false},
      {WSConnectionState::connected(), WSConnectionState::connecting(), false},
      {WSConnectionState::reconnecting(0), WSConnectionState::disconnected(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal);
  EXPECT_EQ(WSConnectionState(), WSConnectionState::disconnected());
}

}  // namespace
