#include "StreamTestBed.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/FakeEngineNeighbours.h"

#include "api/ParamPanelPush.h"
#include "chat/engine/ConfirmCardDesk.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/SessionCacheStore.h"
#include "chat/engine/SessionMessageCache.h"
#include "core/Background.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QImage>
#include <QThreadPool>

namespace {

class StreamEventTest : public StreamTestBed {
 protected:
  ChatMessage message() const { return shownMessage(); }
  QList<ThinkingStep> stepList() const { return engine->currentThinkingSteps(); }
  QStringList blocks() const { return blockSummary(shownMessage().contentBlocks); }

  QStringList stepSummary() const {
    QStringList summary;
    for (const ThinkingStep& step : stepList()) {
      summary << (step.type == ThinkingStepType::thinking
                      ? QStringLiteral("thinking:") + step.content
                      : QStringLiteral("tool:") + step.toolId.value_or(QString()) +
                            QLatin1Char(':') + StepStatusText::raw(step.status));
    }
    return summary;
  }
};

TEST_F(StreamEventTest, StatusSetsTheLiveLineOrTheProgressOfARunningTool) {
  runRows({
      {"live line",
       {R"({"type":"status","text":"搜索中"})"},
       [&] { EXPECT_EQ(message().liveStatus, "搜索中"); }},
      {"empty text leaves it",
       {R"({"type":"status","text":""})"},
       [&] { EXPECT_FALSE(message().liveStatus); }},
      {"tool progress",
       {R"({"type":"tool_call","tool_id":"t1","tool_name":"read"})",
        R"({"type":"status","tool_id":"t1","text":"50%"})"},
       [&] {
         EXPECT_EQ(stepList().at(0).progressText, "50%");
         EXPECT_EQ(message().contentBlocks.at(0).toolStep->progressText, "50%");
         EXPECT_FALSE(message().liveStatus);
       }},
      {"no running tool of that id changes nothing",
       {R"({"type":"status","tool_id":"zz","text":"50%"})"},
       [&] { EXPECT_FALSE(message().liveStatus); }},
      {"closed message keeps no live line",
       {R"({"type":"done"})", R"({"type":"status","text":"搜索中"})"},
       [&] { EXPECT_FALSE(message().liveStatus); }},
  });
}

TEST_F(StreamEventTest, ThinkingJoinsTheLastThinkingStepAndBlock) {
  runRows({
      {"consecutive",
       {R"({"type":"thinking","content":"想"})", R"({"type":"thinking","content":"好"})"},
       [&] {
         EXPECT_EQ(stepSummary(), QStringList({"thinking:想好"}));
         EXPECT_EQ(blocks(), QStringList({"thinking:想好"}));
         EXPECT_EQ(stepList().at(0).status, StepStatus::completed);
       }},
      {"around a tool",
       {R"({"type":"thinking","content":"a"})", R"({"type":"thinking","content":"b"})",
        R"({"type":"tool_call","tool_id":"t1"})", R"({"type":"thinking","content":"c"})"},
       [&] {
         EXPECT_EQ(stepSummary(), QStringList({"thinking:ab", "tool:t1:running", "thinking:c"}));
         EXPECT_EQ(blocks(), QStringList({"thinking:ab", "tool:t1", "thinking:c"}));
       }},
      {"text between: one step, two blocks",
       {R"({"type":"thinking","content":"a"})", R"({"type":"chunk","content":"好。"})",
        R"({"type":"thinking","content":"b"})"},
       [&] {
         EXPECT_EQ(stepSummary(), QStringList({"thinking:ab"}));
         EXPECT_EQ(blocks(), QStringList({"thinking:a", "text:好。", "thinking:b"}));
       }},
  });
}

TEST_F(StreamEventTest, ToolCallsMergeIntoTheRunningStepOfTheirId) {
  const char* start = R"({"type":"tool_call_start","tool_id":"t1","tool_name":"read"})";
  const char* full =
      R"({"type":"tool_call","tool_id":"t1","tool_name":"read","tool_input":{"p":1},"eta_seconds":9})";
  const QString duplicate =
      QStringLiteral("⚠️ tool_call 同 id 重复帧 read id=t1，原地合并不另起卡");
  runRows({
      {"start then call: one card, upgraded",
       {start, full},
       [&] {
         EXPECT_EQ(stepSummary(), QStringList({"tool:t1:running"}));
         EXPECT_EQ(blocks(), QStringList({"tool:t1"}));
         const ThinkingStep step = stepList().at(0);
         EXPECT_EQ(step.toolInput, QJsonObject({{"p", 1}}));
         EXPECT_EQ(step.etaSeconds, 9);
         EXPECT_EQ(message().contentBlocks.at(0).toolStep->id, step.id);
       }},
      {"empty id: always new",
       {R"({"type":"tool_call","tool_id":""})", R"({"type":"tool_call","tool_id":""})"},
       [&] {
         EXPECT_EQ(blocks(), QStringList({"tool:", "tool:"}));
       }},
      {"after completion: new",
       {full, R"({"type":"tool_result","tool_use_id":"t1"})", full},
       [&] {
         EXPECT_EQ(stepSummary(), QStringList({"tool:t1:completed", "tool:t1:running"}));
         EXPECT_EQ(blocks(), QStringList({"tool:t1", "tool:t1"}));
       }},
  });

  freshTurn();
  const LogCapture upgrade(QStringLiteral("WebSocketChat"));
  send(start);
  const ThinkingStep started = stepList().at(0);
  clock.advanceMSecs(5000);
  send(full);
  EXPECT_NE(stepList().at(0).id, started.id);
  EXPECT_EQ(stepList().at(0).timestamp, started.timestamp);
  EXPECT_FALSE(upgrade.messages().contains(duplicate));

  const LogCapture again(QStringLiteral("WebSocketChat"));
  send(full);
  EXPECT_EQ(blocks(), QStringList({"tool:t1"}));
  EXPECT_TRUE(again.messages().contains(duplicate));
}

TEST_F(StreamEventTest, ToolResultCompletesTheStepWithItsCappedTextAndSummary) {
  const LogCapture log(QStringLiteral("WebSocketChat"));
  runRows({
      {"by id",
       {R"({"type":"tool_call","tool_id":"t1"})", R"({"type":"tool_call","tool_id":"t2"})",
        R"({"type":"tool_result","tool_use_id":"t1","content":"ok","display_summary":"  读了 3 行\n"})"},
       [&] {
         EXPECT_EQ(stepSummary(), QStringList({"tool:t1:completed", "tool:t2:running"}));
         EXPECT_EQ(stepList().at(0).toolResult, "ok");
         EXPECT_EQ(stepList().at(0).displaySummary, "读了 3 行");
         EXPECT_EQ(message().contentBlocks.at(0).toolStep->status, StepStatus::completed);
       }},
      {"empty id: the last tool step and its card",
       {R"({"type":"tool_call","tool_id":"t1"})", R"({"type":"tool_call","tool_id":"t2"})",
        R"({"type":"tool_result","content":"x"})"},
       [&] {
         EXPECT_EQ(stepSummary(), QStringList({"tool:t1:running", "tool:t2:completed"}));
         EXPECT_EQ(message().contentBlocks.at(1).toolStep->status, StepStatus::completed);
       }},
      {"no step of that id",
       {R"({"type":"tool_result","tool_use_id":"zz","content":"x"})"},
       [&] { EXPECT_TRUE(stepList().isEmpty()); }},
  });
  EXPECT_TRUE(log.messages().contains(QStringLiteral("tool_result id=t1 summary=「读了 3 行」")));
  EXPECT_TRUE(log.messages().contains(QStringLiteral("tool_result id= summary=无(回落本地模板)")));

  freshTurn();
  const LogCapture cut(QStringLiteral("WebSocketChat"));
  std::optional<QString> recheckedFor;
  FakeEngineNeighbours::of(*engine).recheckOpenEditors = [&](const std::optional<QString>& sid) {
    recheckedFor = sid;
  };
  send(R"({"type":"tool_call","tool_id":"t1"})");
  EngineDriver::streamEvent(*engine,
                            {{"type", "tool_result"},
                             {"tool_use_id", "t1"},
                             {"content", QString(3001, QLatin1Char('a'))}},
                            reply, shown);
  EXPECT_TRUE(
      stepList().at(0).toolResult->endsWith(QStringLiteral("[结果已截断，原始大小约 2 KB]")));
  EXPECT_TRUE(cut.messages().contains(
      QStringLiteral("⚠️ tool_result 截断: 3001 → 3000 chars (2 KB)")));
  EXPECT_FALSE(recheckedFor);
  steps.advance(std::chrono::milliseconds(0));
  EXPECT_EQ(recheckedFor, shown);
}

TEST_F(StreamEventTest, ConfirmationCardJoinsTheBlocksAndMarksTheMessage) {
  const LogCapture log(QStringLiteral("WebSocketChat"));
  send(R"({"type":"confirm_action","message":"x"})");
  EXPECT_TRUE(message().contentBlocks.isEmpty());
  EXPECT_FALSE(engineRecords(*engine).confirmCards.cardMessages().contains(reply));
  EXPECT_TRUE(
      log.messages().contains(QStringLiteral("⚠️ confirm_action 缺少 handle_id，忽略")));

  send(
      R"({"type":"confirm_action","handle_id":"handle-123456","high_risk":true,"operation":{"service":"mail","subcommand":"send"}})");
  EXPECT_EQ(blocks(), QStringList({"confirm:handle-123456"}));
  EXPECT_TRUE(engineRecords(*engine).confirmCards.cardMessages().contains(reply));
  EXPECT_TRUE(log.messages().contains(
      QStringLiteral("🪪 confirm_action handle=handle-1 out=mail/send highRisk=true")));
}

TEST_F(StreamEventTest, ParamPanelGoesToTheComposerAndNotIntoTheMessage) {
  const LogCapture log(QStringLiteral("WebSocketChat"));
  std::optional<ParamPanelPush> panel;
  QString panelSession;
  FakeEngineNeighbours::of(*engine).handleParamPanelPush = [&](const ParamPanelPush& p,
                                                               const QString& sid) {
    panel = p;
    panelSession = sid;
  };
  send(R"({"type":"param_panel","message":"填一下"})");
  EXPECT_FALSE(panel);
  EXPECT_TRUE(log.messages().contains(
      QStringLiteral("⚠️ param_panel 缺 skill，忽略（已回落文字追问）")));

  send(R"({"type":"param_panel","skill":"trip","prefilled":{"city":"上海","days":2}})");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->skill, "trip");
  EXPECT_EQ(panel->prefilled.value("days"), "2");
  EXPECT_EQ(panelSession, shown);
  EXPECT_TRUE(log.messages().contains(
      QStringLiteral(R"(🧾 param_panel skill=trip 预填=["city", "days"])")));
  EXPECT_TRUE(message().contentBlocks.isEmpty());
}

TEST_F(StreamEventTest, ActionCardBecomesTheSessionsPendingCard) {
  runRows({
      {"no valid action",
       {R"({"type":"action_card","actions":[{"label":"x"}]})"},
       [&] { EXPECT_TRUE(engine->pendingActionCards().isEmpty()); }},
      {"reply card",
       {R"({"type":"action_card","title":"t","actions":[{"label":"好","kind":"reply"}]})"},
       [&] {
         EXPECT_EQ(engine->pendingActionCards().value(shown).title, "t");
         EXPECT_FALSE(engineRecords(*engine).confirmCards.cardMessages().contains(reply));
         EXPECT_TRUE(message().contentBlocks.isEmpty());
       }},
      {"confirm card replaces the earlier one",
       {R"({"type":"action_card","title":"t","actions":[{"label":"好","kind":"reply"}]})",
        R"({"type":"action_card","title":"u","actions":[{"label":"确认","kind":"confirm"}]})"},
       [&] {
         EXPECT_EQ(engine->pendingActionCards().value(shown).title, "u");
         EXPECT_TRUE(engineRecords(*engine).confirmCards.cardMessages().contains(reply));
       }},
  });
}

QByteArray streamPngBase64() {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png.toBase64();
}

TEST_F(StreamEventTest, ImageJoinsTheMessageOnceMadeUnlessTheMessageIsGone) {
  const QJsonObject image{{"type", "image"},
                          {"image_data", QString::fromLatin1(streamPngBase64())},
                          {"oss_url", "https://oss.test/a.png"},
                          {"row_anchor", QJsonObject{{"match", QJsonArray{"A1", 2, "B"}}}}};
  EngineDriver::streamEvent(*engine, image, reply, shown);
  ASSERT_TRUE(waitUntil([&] { return !message().images.isEmpty(); }));
  const MessageAttachment attachment = message().images.at(0);
  EXPECT_EQ(attachment.image.mimeType, "image/png");
  EXPECT_EQ(attachment.image.ossUrl, "https://oss.test/a.png");
  EXPECT_EQ(attachment.rowAnchor, QStringList({"A1", "B"}));
  EXPECT_TRUE(attachment.preview);

  // Gone before the image was ready: dropped. The making may end late on a busy pool; it must
  // end while the message is still gone.
  EngineDriver::streamEvent(*engine, image, reply, shown);
  EngineDriver::shown(*engine).setMessages({userMessage()});
  ASSERT_TRUE(backgroundThreadPool(BackgroundPool::ui).waitForDone(5000));
  drainMainQueue();
  EngineDriver::shown(*engine).setMessages({userMessage(), placeholder(reply)});
  drainMainQueue();
  EXPECT_TRUE(message().images.isEmpty());

  for (const char* bad : {"", "not base64!", "@@@@"}) {
    EngineDriver::streamEvent(*engine, {{"type", "image"}, {"image_data", bad}}, reply, shown);
  }
  drainMainQueue();
  EXPECT_TRUE(message().images.isEmpty());
}

// The reply's "done" writes the session's file; an image still being made then lands later and
// the file is written again, for the identity that received it only.
TEST_F(StreamEventTest, AnImageReadyAfterItsReplyEndedReachesTheSessionFileOfItsOwner) {
  const QJsonObject image{{"type", "image"},
                          {"image_data", QString::fromLatin1(streamPngBase64())}};
  enum class Meanwhile { nothing, sessionLeft, signedOut };
  const struct {
    const char* name;
    Meanwhile meanwhile;
    qsizetype stored;  // images of the reply in the session's file
  } cases[] = {
      {"the session still shown", Meanwhile::nothing, 1},
      {"the user left the session", Meanwhile::sessionLeft, 1},
      {"the user signed out", Meanwhile::signedOut, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshTurn();
    config->setUserUnionId(QStringLiteral("on_1"));
    EngineDriver::streamEvent(*engine, image, reply, shown);
    send(R"({"type":"chunk","content":"图来了。"})");
    send(R"({"type":"done"})");
    switch (c.meanwhile) {
      case Meanwhile::nothing:
        break;
      case Meanwhile::sessionLeft:
        engine->saveCache(shown);
        EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s2"));
        EngineDriver::shown(*engine).setMessages({});
        break;
      case Meanwhile::signedOut:
        config->clearIdentity();
        break;
    }
    const auto replyImages = [&] {
      const QList<ChatMessage> list = c.meanwhile == Meanwhile::sessionLeft
                                          ? engineRecords(*engine).caches.messages().value(shown)
                                          : engine->messages();
      for (const ChatMessage& message : list)
        if (message.id == reply) return message.images.size();
      return qsizetype(-1);
    };
    if (c.stored > 0) {
      ASSERT_TRUE(waitUntil([&] { return replyImages() == c.stored; }));
    } else {
      drainMainQueue();
      EXPECT_EQ(replyImages(), 0);
    }

    ASSERT_TRUE(engine->cacheStore().waitForIdle(5000));
    const std::optional<QList<ChatMessage>> stored = SessionCacheStore::readMessagesFile(
        engine->cacheStore().messagesFile(shown), engine->sessionAttachmentsDirectory());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2);
    EXPECT_EQ(stored->at(1).id, reply);
    EXPECT_EQ(stored->at(1).text, QStringLiteral("图来了。"));
    EXPECT_EQ(stored->at(1).images.size(), c.stored);
  }
}

TEST_F(StreamEventTest, ContextWarningAndUsageCountOnlyForTheShownSession) {
  send(R"({"type":"context_warning"})");
  EXPECT_EQ(engine->contextWarning(), "对话历史较长，建议开启新会话。");
  send(R"({"type":"context_warning","content":"快满了"})");
  EXPECT_EQ(engine->contextWarning(), "快满了");

  send(
      R"({"type":"usage","input_tokens":10,"output_tokens":5,"cache_read_tokens":3,"cache_creation_tokens":2})");
  send(R"({"type":"usage","input_tokens":1,"output_tokens":"7"})");
  EXPECT_EQ(engine->sessionInputTokens(), 16);
  EXPECT_EQ(engine->sessionOutputTokens(), 5);

  send(R"({"type":"usage","input_tokens":100})", QStringLiteral("m9"), QStringLiteral("s2"));
  send(R"({"type":"context_warning","content":"别处"})", QStringLiteral("m9"),
       QStringLiteral("s2"));
  EXPECT_EQ(engine->sessionInputTokens(), 16);
  EXPECT_EQ(engine->contextWarning(), "快满了");
}

TEST_F(StreamEventTest, ModelFallbackForgetsTheSessionModelAndWarnsForFourSeconds) {
  QStringList cleared;
  QString warning;
  std::chrono::milliseconds shownFor{};
  FakeEngineNeighbours::of(*engine).clearSessionModel = [&](const QString& sid) { cleared << sid; };
  FakeEngineNeighbours::of(*engine).showTimedWarning = [&](const QString& text,
                                                           std::chrono::milliseconds d) {
    warning = text;
    shownFor = d;
  };
  send(R"({"type":"model_fallback","invalid_model":"gpt-x"})", QStringLiteral("m9"),
       QStringLiteral("s2"));
  EXPECT_EQ(cleared, QStringList({"s2"}));
  EXPECT_EQ(warning, "原模型已不可用，已切回默认模型");
  EXPECT_EQ(shownFor, std::chrono::seconds(4));
}

TEST_F(StreamEventTest, AReplyStopsAtItsCapEndsCutAndSaysSo) {
  QStringList warnings;
  FakeEngineNeighbours::of(*engine).showTimedWarning =
      [&](const QString& text, std::chrono::milliseconds) { warnings << text; };
  // 64 KiB chunks, the last one crossing the cap in the middle of a surrogate pair.
  const QString piece(64 * 1024, u'字');
  const qsizetype whole = ChatEngineTimings::replyTextCap / piece.size();
  for (qsizetype i = 0; i < whole - 1; ++i) chunk(piece);
  chunk(QString(piece.size() - 1, u'字') + QStringLiteral("😀") + piece);
  chunk(piece);
  send(R"({"type":"done"})");
  publish();

  const ChatMessage cut = message();
  EXPECT_LT(cut.text.size(), ChatEngineTimings::replyTextCap);
  EXPECT_GE(cut.text.size(), ChatEngineTimings::replyTextCap - 1);
  EXPECT_FALSE(cut.text.back().isHighSurrogate());
  EXPECT_TRUE(cut.truncated);
  EXPECT_FALSE(cut.isStreaming);
  EXPECT_FALSE(liveRounds(*engine).streams().contains(shown));
  EXPECT_EQ(warnings, QStringList{"回复过长，已截断"});

  ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));
  const std::optional<QList<ChatMessage>> stored = SessionCacheStore::readMessagesFile(
      engine->cacheStore().messagesFile(shown), engine->sessionAttachmentsDirectory());
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->constLast().truncated);
  EXPECT_EQ(stored->constLast().text, cut.text);
  EXPECT_EQ(stored->constLast().contentBlocks, cut.contentBlocks);
  // The text is in the file once (3 bytes a character), not again in its block.
  EXPECT_LT(QFileInfo(engine->cacheStore().messagesFile(shown)).size(),
            cut.text.toUtf8().size() + 64 * 1024);
}

TEST_F(StreamEventTest, UnknownOrUntypedEventsOnlyPublishPendingText) {
  chunk(QStringLiteral("你好"));
  EXPECT_TRUE(message().text.isEmpty());
  send(R"({"type":"Chunk","content":"x"})");
  EXPECT_EQ(message().text, "你好");
  EXPECT_FALSE(assembly().publishScheduled);
  send(R"({"content":"x"})");
  send(R"({"type":7})");
  send("{}");
  publish();
  EXPECT_EQ(message().text, "你好");
}

}  // namespace
