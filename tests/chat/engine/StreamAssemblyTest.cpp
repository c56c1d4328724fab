#include "StreamTestBed.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/SessionMessageCache.h"

namespace {

using namespace std::chrono_literals;

class StreamAssemblyTest : public StreamTestBed {
 protected:
  QStringList blocks() const { return blockSummary(shownMessage().contentBlocks); }
  void tool(const char* id) {
    EngineDriver::streamEvent(*engine, QJsonObject{{"type", "tool_call"}, {"tool_id", id}}, reply,
                              shown);
  }
};

TEST_F(StreamAssemblyTest, TextIsReleasedAtClauseBreaksAndPublishedOncePerInterval) {
  int publishes = 0;
  QObject::connect(engine.get(), &WebSocketChatService::messagesChanged, [&] { ++publishes; });
  chunk(QStringLiteral("你好"));
  EXPECT_EQ(assembly().sentenceBuffer, "你好");
  EXPECT_TRUE(assembly().contentBlocks.isEmpty());
  chunk(QStringLiteral("，世界"));
  EXPECT_EQ(blockSummary(assembly().contentBlocks), QStringList({"text:你好，"}));
  EXPECT_EQ(assembly().sentenceBuffer, "世界");
  chunk(QStringLiteral("！"));
  EXPECT_EQ(blockSummary(assembly().contentBlocks), QStringList({"text:你好，世界！"}));
  // Three chunks, no write of the shown list until the publish.
  EXPECT_EQ(publishes, 0);
  EXPECT_TRUE(shownMessage().text.isEmpty());
  publish();
  EXPECT_EQ(publishes, 1);
  EXPECT_EQ(shownMessage().text, "你好，世界！");
  EXPECT_EQ(blocks(), QStringList({"text:你好，世界！"}));
}

TEST_F(StreamAssemblyTest, ARunWithoutBreaksIsReleasedAtFortyCharacters) {
  chunk(QString(39, QLatin1Char('a')));
  EXPECT_TRUE(assembly().contentBlocks.isEmpty());
  chunk(QStringLiteral("b"));
  EXPECT_TRUE(assembly().sentenceBuffer.isEmpty());
  EXPECT_EQ(assembly().contentBlocks.at(0).text.size(), 40);
}

TEST_F(StreamAssemblyTest, ACardAfterAFinishedSentenceOrBeforeAnyTextShowsAtOnce) {
  runRows({
      {"after a full stop",
       {R"({"type":"chunk","content":"好了。"})", R"({"type":"tool_call","tool_id":"t1"})"},
       [&] {
         EXPECT_EQ(blocks(), QStringList({"text:好了。", "tool:t1"}));
       }},
      // Buffered text does not count: the card comes first, the text follows in a new block.
      {"text still buffered",
       {R"({"type":"chunk","content":"我看"})", R"({"type":"tool_call","tool_id":"t1"})",
        R"({"type":"chunk","content":"看。"})"},
       [&] {
         EXPECT_EQ(blocks(), QStringList({"tool:t1", "text:我看看。"}));
       }},
  });
}

TEST_F(StreamAssemblyTest, ACardAfterACommaIsHeldUntilTheSentenceEnds) {
  chunk(QStringLiteral("先看，"));
  tool("t1");
  publish();
  EXPECT_EQ(blocks(), QStringList({"text:先看，"}));
  // The step shows at once even while its card is held.
  EXPECT_EQ(shownMessage().thinkingSteps.size(), 1);
  chunk(QStringLiteral("再说。"));
  publish();
  EXPECT_EQ(blocks(), QStringList({"text:先看，再说。", "tool:t1"}));
}

TEST_F(StreamAssemblyTest, HeldCardsComeOutAfterFortyEightCharactersOfText) {
  chunk(QStringLiteral("先看，"));
  tool("t1");
  const QString clause = QString(23, QLatin1Char('x')) + QStringLiteral("，");  // 24 characters
  chunk(clause);
  EXPECT_EQ(assembly().pendingInlineCards.size(), 1);
  chunk(clause);
  EXPECT_TRUE(assembly().pendingInlineCards.isEmpty());
  publish();
  EXPECT_EQ(blocks().last(), "tool:t1");
}

TEST_F(StreamAssemblyTest, HeldCardsComeOutWhenTheTextPausesWhileTheReplyStreams) {
  chunk(QStringLiteral("先看，"));
  tool("t1");
  steps.advance(400ms);
  chunk(QStringLiteral("再，"));  // re-arms the release
  steps.advance(400ms);
  EXPECT_EQ(assembly().pendingInlineCards.size(), 1);
  steps.advance(50ms);
  EXPECT_TRUE(assembly().pendingInlineCards.isEmpty());
  EXPECT_EQ(blocks().last(), "tool:t1");
}

TEST_F(StreamAssemblyTest, APauseReleaseLeavesCardsHeldWithoutAStreamingMessage) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool stopped = false;
  };
  const Case cases[] = {
      // The user stopped the turn; the list written before the stop still shows it streaming.
      {"stream record gone",
       [&] {
         const auto list = engine->messages();
         engine->stop();
         EngineDriver::shown(*engine).setMessages(list);
       },
       true},
      {"message no longer streams",
       [&] {
         auto list = engine->messages();
         list[1].isStreaming = false;
         EngineDriver::shown(*engine).setMessages(list);
       }},
      {"message not shown", [&] { EngineDriver::shown(*engine).setMessages({userMessage()}); }},
  };
  for (const Case& c : cases) {
    freshTurn();
    chunk(QStringLiteral("先看，"));
    tool("t1");
    c.change();
    const QStringList shownBefore = c.stopped ? blocks() : QStringList();
    steps.advance(ChatEngineTimings::cardFlushDelay);
    if (c.stopped) {
      // The stop put what had arrived into the reply and ended its assembly: the pause has
      // nothing left to release.
      EXPECT_FALSE(liveRounds(*engine).assemblies().contains(QStringLiteral("s1"))) << c.name;
      EXPECT_EQ(blocks(), shownBefore) << c.name;
      continue;
    }
    EXPECT_EQ(assembly().pendingInlineCards.size(), 1) << c.name;
  }
}

TEST_F(StreamAssemblyTest, APauseReleaseOfAnEndedTurnLeavesTheNextTurnsCardsAlone) {
  chunk(QStringLiteral("先看，"));
  tool("t1");  // armed for m1, due at 450 ms
  steps.advance(100ms);
  // A new turn of the session: fresh assembly, its own card held and armed (due at 550 ms).
  EngineDriver::shown(*engine).setMessages({userMessage(), placeholder(QStringLiteral("m2"))});
  registerStream(shown, QStringLiteral("m2"));
  send(R"({"type":"chunk","content":"新的，"})", QStringLiteral("m2"));
  send(R"({"type":"tool_call","tool_id":"t2"})", QStringLiteral("m2"));
  steps.advance(350ms);
  EXPECT_EQ(assembly().pendingInlineCards.size(), 1);
  steps.advance(100ms);
  EXPECT_TRUE(assembly().pendingInlineCards.isEmpty());
}

TEST_F(StreamAssemblyTest, TwoHeldCardsComeOutTogetherInOrder) {
  chunk(QStringLiteral("先看，"));
  tool("t1");
  tool("t2");
  chunk(QStringLiteral("好。"));
  publish();
  EXPECT_EQ(blocks(), QStringList({"text:先看，好。", "tool:t1", "tool:t2"}));
}

TEST_F(StreamAssemblyTest, AConfirmationCardFollowsAHeldToolCard) {
  chunk(QStringLiteral("先看，"));
  tool("t1");
  send(R"({"type":"confirm_action","handle_id":"h1"})");
  EXPECT_EQ(blocks(), QStringList({"text:先看，", "tool:t1", "confirm:h1"}));
  // The release voided the armed pause release.
  steps.advance(ChatEngineTimings::cardFlushDelay);
  EXPECT_EQ(blocks(), QStringList({"text:先看，", "tool:t1", "confirm:h1"}));
}

TEST_F(StreamAssemblyTest, DoneReleasesHeldCardsAndBufferedText) {
  chunk(QStringLiteral("先看，"));
  tool("t1");
  chunk(QStringLiteral("还没说完"));
  send(R"({"type":"done"})");
  // The buffered words finish the sentence the card waited behind; then the card follows.
  EXPECT_EQ(blocks(), QStringList({"text:先看，还没说完", "tool:t1"}));
  EXPECT_EQ(shownMessage().text, "先看，还没说完");
}

TEST_F(StreamAssemblyTest, ABackgroundSessionWritesItsCachedMessageAtEveryChunk) {
  const QString other = QStringLiteral("s2");
  leaveStreaming(other, QStringLiteral("m2"), {userMessage(), placeholder("m2")});
  const qsizetype armedBySends = steps.pending();  // the two turns' deadlines and ticks
  send(R"({"type":"chunk","content":"后台，"})", QStringLiteral("m2"), other);
  send(R"({"type":"tool_call","tool_id":"t1"})", QStringLiteral("m2"), other);
  send(R"({"type":"chunk","content":"还在"})", QStringLiteral("m2"), other);
  const ChatMessage cached = engineRecords(*engine).caches.messages().value(other).at(1);
  EXPECT_EQ(cached.text, "后台，还在");
  EXPECT_EQ(blockSummary(cached.contentBlocks), QStringList({"text:后台，"}));
  EXPECT_EQ(engineRecords(*engine).caches.backgroundSteps().value(other).size(), 1);
  // No pause release is armed for a session nobody sees; nothing was published either.
  EXPECT_EQ(steps.pending(), armedBySends);
  EXPECT_EQ(engine->messages().at(1).text, "");
}

TEST_F(StreamAssemblyTest, ABackgroundSessionWithoutCacheKeepsTheEventsSteps) {
  send(R"({"type":"thinking","content":"想"})", QStringLiteral("m3"), QStringLiteral("s3"));
  EXPECT_TRUE(engineRecords(*engine).caches.messages().contains("s3"));
  EXPECT_TRUE(engineRecords(*engine).caches.messages().value("s3").isEmpty());
  EXPECT_EQ(engineRecords(*engine).caches.backgroundSteps().value("s3").size(), 1);
}

TEST_F(StreamAssemblyTest, PublishWritesABackgroundSessionsCache) {
  chunk(QStringLiteral("你好"));
  // The user switches away before the publish: the text lands in the session's cache.
  engine->saveCache(shown);
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s2"));
  publish();
  EXPECT_EQ(engineRecords(*engine).caches.messages().value(shown).at(1).text, "你好");
}

}  // namespace
