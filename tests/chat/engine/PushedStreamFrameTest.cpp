#include "StreamTestBed.h"
#include "chat/engine/ConfirmCardDesk.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/RoundRegistry.h"

namespace {

class PushedStreamFrameTest : public StreamTestBed {
 protected:
  void relay(const char* frame, const QString& msgId = QStringLiteral("m1")) {
    engineInside(*engine).stream.applyPushedStreamFrame(json(frame), msgId);
  }
};

TEST_F(PushedStreamFrameTest, RelayedFramesApplyLikeStreamedEventsOfTheShownSession) {
  relay(R"({"type":"chunk","content":"推来的。"})");
  relay(R"({"type":"done"})");
  EXPECT_EQ(shownMessage().text, "推来的。");
  EXPECT_FALSE(shownMessage().isStreaming);
}

TEST_F(PushedStreamFrameTest, RelayedThinkingFormsOneStepAndOneBlock) {
  relay(R"({"type":"thinking","content":"一"})");
  relay(R"({"type":"thinking","content":"二"})");
  EXPECT_EQ(engine->currentThinkingSteps().size(), 1);
  EXPECT_EQ(blockSummary(shownMessage().contentBlocks), QStringList({"thinking:一二"}));
  send(R"({"type":"tool_call","tool_id":"t1"})");
  relay(R"({"type":"thinking","content":"三"})");
  EXPECT_EQ(engine->currentThinkingSteps().size(), 3);
  EXPECT_EQ(blockSummary(shownMessage().contentBlocks),
            QStringList({"thinking:一二", "tool:t1", "thinking:三"}));
}

TEST_F(PushedStreamFrameTest, WithoutAShownSessionOnlyThinkingCounts) {
  EngineDriver::shown(*engine).setCurrentSessionId(std::nullopt);
  relay(R"({"type":"chunk","content":"丢"})");
  EXPECT_TRUE(liveRounds(*engine).assemblies().value(shown).rawText.isEmpty());
  relay(R"({"type":"thinking","content":"想"})");
  EXPECT_EQ(engine->currentThinkingSteps().size(), 1);
}

// A frame of a message the shown session does not hold leaves the reply being assembled alone.
TEST_F(PushedStreamFrameTest, AFrameOfAnotherMessageIsDroppedInsteadOfTouchingTheAssembly) {
  chunk(QStringLiteral("先看，"));
  send(R"({"type":"tool_call","tool_id":"t1"})");
  chunk(QStringLiteral("还有"));
  for (const char* frame :
       {R"({"type":"done"})", R"({"type":"error"})", R"({"type":"confirm_action","handle_id":"h"})",
        R"({"type":"chunk","content":"别人的"})"}) {
    relay(frame, QStringLiteral("m-elsewhere"));
  }
  EXPECT_EQ(assembly().sentenceBuffer, "还有");
  EXPECT_EQ(assembly().pendingInlineCards.size(), 1);
  EXPECT_EQ(assembly().rawText, "先看，还有");
  EXPECT_TRUE(liveRounds(*engine).streams().contains(shown));
  EXPECT_FALSE(engineRecords(*engine).confirmCards.cardMessages().contains("m-elsewhere"));

  relay(R"({"type":"thinking","content":"想"})", QStringLiteral("m-elsewhere"));
  EXPECT_EQ(engine->currentThinkingSteps().last().content, "想");
  EXPECT_EQ(assembly().contentBlocks.size(), 1);
}

TEST_F(PushedStreamFrameTest, TheRegisteredStreamsMessageTakesFramesWhileNotListed) {
  EngineDriver::shown(*engine).setMessages({userMessage()});
  relay(R"({"type":"chunk","content":"还在。"})");
  EXPECT_EQ(assembly().rawText, "");  // not listed: the intake ignores it, as for a stream
  relay(R"({"type":"done"})");
  EXPECT_FALSE(liveRounds(*engine).streams().contains(shown));
}

TEST_F(PushedStreamFrameTest, ThinkingForAnOlderListedMessageKeepsTheNewReplysBlocks) {
  EngineDriver::shown(*engine).setMessages(
      {userMessage(), placeholder("m-old"), placeholder(reply)});
  chunk(QStringLiteral("新回答。"));
  relay(R"({"type":"thinking","content":"旧的想法"})", QStringLiteral("m-old"));
  EXPECT_EQ(blockSummary(shownMessage("m-old").contentBlocks), QStringList({"thinking:旧的想法"}));
  EXPECT_EQ(blockSummary(assembly().contentBlocks), QStringList({"text:新回答。"}));
}

}  // namespace
