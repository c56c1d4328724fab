#include "ChatTurnTestBed.h"
#include "chat/engine/FakeEngineNeighbours.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/RoundRegistry.h"

namespace {

using namespace std::chrono_literals;

class ServerTurnTest : public ChatTurnTestBed {
 protected:
  // The object storage takes "a.png": presigned, put and committed; its stored address.
  QString serveImageUpload() {
    const QString ossURL = QStringLiteral("https://oss.test/chat/a.png");
    fake.on("POST", presignPath,
            FakeReply::envelope(QJsonObject{{"uploadUrl", fake.baseURL() + "/oss/put/a.png"},
                                            {"ossUrl", ossURL},
                                            {"uploadId", 7}}));
    fake.on("PUT", "/oss/put/a.png", FakeReply::raw(200, {}));
    fake.on("POST", commitPath, FakeReply::envelope());
    return ossURL;
  }
};

TEST_F(ServerTurnTest, ATurnWithTextAndAnImageStreamsIntoTheSession) {
  const QString ossURL = serveImageUpload();
  fake.on("POST", eventsPath, FakeReply::events({chunk("你好。"), chunk("世界"), done()}));
  config->setUserName(QStringLiteral("张三"));
  config->setUserUnionId(QStringLiteral("on_1"));
  showSession(shownSession, {userMessage("u0", "早"), assistantMessage("a0", "早上好", false)});

  engine->sendToServerAgent(QStringLiteral("看图"),
                            {attachment("img-1", "PNGDATA", "image/png", "a.png")}, false);

  // The bubbles and the record are there before anything went out.
  ASSERT_EQ(engine->messages().size(), 4);
  const QString msgId = placeholderId();
  EXPECT_EQ(engine->messages()[2].id, msgId + "-user");
  EXPECT_EQ(engine->messages()[2].images.size(), 1);
  EXPECT_TRUE(shown(msgId).isStreaming);
  EXPECT_TRUE(engine->isPending());
  EXPECT_EQ(msgId, msgId.toUpper());

  ASSERT_TRUE(waitUntilSettled(shownSession));
  const ChatMessage reply = shown(msgId);
  EXPECT_EQ(reply.text, QStringLiteral("你好。世界"));
  EXPECT_FALSE(reply.isStreaming);
  EXPECT_EQ(reply.serverMsgId, QStringLiteral("srv-1"));
  EXPECT_FALSE(engine->isPending());

  const RecordedRequest presign = requestsTo(presignPath).value(0);
  EXPECT_EQ(presign.json(), (QJsonObject{{"type", "chat_image"},
                                         {"fileName", "a.png"},
                                         {"mimeType", "image/png"},
                                         {"fileSize", 7}}));
  const RecordedRequest put = requestsTo("/oss/put/a.png").value(0);
  EXPECT_EQ(put.body, "PNGDATA");
  EXPECT_EQ(put.header("Content-Type"), "image/png");
  EXPECT_FALSE(put.hasHeader("Authorization"));
  ASSERT_TRUE(waitForRequestsTo(commitPath, 1));
  EXPECT_EQ(requestsTo(commitPath)[0].json(), (QJsonObject{{"uploadId", 7}}));

  const RecordedRequest sent = requestsTo(eventsPath).value(0);
  expectCommonHeaders(sent, QStringLiteral("token-1"), QString());
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("X-Client-OS"), "macos");
  EXPECT_FALSE(sent.hasHeader("X-Session-Webview"));
  const QJsonObject body = sent.json();
  EXPECT_EQ(body.value("session_id"), QJsonValue(shownSession));
  EXPECT_EQ(body.value("client_caps"),
            QJsonValue(QJsonArray{"action_card", "param_panel", "cloud_pc_consent",
                                  "expert_model_picker"}));
  EXPECT_TRUE(body.value("extra_context").toString().startsWith("## 当前用户身份\n姓名：张三\n"));
  const QJsonArray sentMessages = body.value("messages").toArray();
  ASSERT_EQ(sentMessages.size(), 3);
  EXPECT_EQ(sentMessages[1].toObject().value("content"), QJsonValue("早上好"));
  const QJsonArray content = sentMessages[2].toObject().value("content").toArray();
  ASSERT_EQ(content.size(), 2);
  EXPECT_EQ(content[1].toObject().value("source").toObject(),
            (QJsonObject{{"media_type", "image/png"},
                         {"type", "url"},
                         {"url", ossURL},
                         {"size", 7},
                         {"file_name", "a.png"}}));
}

TEST_F(ServerTurnTest, ASecondTurnWhileTheFirstPreparesIsRefusedWithTheToast) {
  fake.on("POST", memoryPath, heldEnvelope(QJsonObject(), newGate()));
  showSession(shownSession, {});
  engine->sendToServerAgent(QStringLiteral("一"), {}, false);
  LogCapture log(QStringLiteral("WebSocketChat"));

  engine->sendToServerAgent(QStringLiteral("二"), {}, false);

  EXPECT_EQ(engine->messages().size(), 2);
  EXPECT_EQ(toasts, QStringList{"warning 2000ms AI 正在回复中，请稍候"});
  EXPECT_EQ(
      log.messages(),
      QStringList{"⚠️ sendToServerAgent blocked: session already streaming sid=session-"});

  // Another session sends at the same time.
  showSession(otherSession, {});
  engine->sendToServerAgent(QStringLiteral("三"), {}, false);
  EXPECT_EQ(engine->streamingSessionIds(), (QSet<QString>{shownSession, otherSession}));
}

TEST_F(ServerTurnTest, WithoutATokenOrAServiceAddressTheTurnEndsAtOnce) {
  const struct {
    const char* name;
    bool signedIn;
    QString base;
  } cases[] = {
      {"signed out", false, QString()},
      {"unusable address", true, QStringLiteral("not a base url")},
  };
  for (const auto& c : cases) {
    if (!c.signedIn) {
      keychain.remove(KeychainManager::deviceTokenKey);
      client->reloadTokenAndReplay();
    }
    endpoint->base = c.base;
    showSession(shownSession, {});
    LogCapture log(QStringLiteral("WebSocketChat"));

    engine->sendToServerAgent(QStringLiteral("问"), {}, false);

    const ChatMessage reply = shown(placeholderId());
    EXPECT_EQ(reply.text, QStringLiteral("未登录或服务地址未配置，无法发送消息")) << c.name;
    EXPECT_FALSE(reply.isStreaming) << c.name;
    EXPECT_FALSE(engine->isPending()) << c.name;
    EXPECT_TRUE(log.messages().contains(
        QStringLiteral("⚠️ dispatchToServerAgent: no token or URL，中止本轮流式")))
        << c.name;
    drainMainQueue();
    EXPECT_TRUE(fake.requests().isEmpty()) << c.name;
    signIn();
  }
}

TEST_F(ServerTurnTest, ATurnStoppedWhileItPreparesIsNeverSent) {
  const struct {
    const char* name;
    QString waitFor;  // the request during which the user stops
    QList<MessageAttachment> attachments;
    QString logged;
  } cases[] = {
      {"during the memory fetch",
       memoryPath,
       {},
       "⏹ 准备期间本轮已结束，不再发送 msgId="},
      {"during the memory fetch, with attachments",
       memoryPath,
       {attachment("i1", "x", "image/png")},
       "⏹ 附件直传期间本轮已结束，不再发送 msgId="},
      {"during the upload",
       presignPath,
       {attachment("i1", "x", "image/png")},
       "⏹ 附件直传期间本轮已结束，不再发送 msgId="},
  };
  fake.on("POST", eventsPath, FakeReply::events({done()}));
  for (const auto& c : cases) {
    const auto gate = newGate();
    fake.on("POST", memoryPath,
            c.waitFor == memoryPath ? heldEnvelope(QJsonObject(), gate)
                                    : FakeReply::envelope(QJsonObject()));
    fake.on("POST", presignPath,
            heldEnvelope(QJsonObject{{"uploadUrl", fake.baseURL() + "/oss/x"},
                                     {"ossUrl", "https://oss.test/x"}},
                         gate));
    fake.on("PUT", "/oss/x", FakeReply::raw(200, {}));
    // The memory replies hold no facts, so every turn asks again.
    showSession(shownSession, {});
    const qsizetype before = requestsTo(c.waitFor).size();
    LogCapture log(QStringLiteral("WebSocketChat"));

    engine->sendToServerAgent(QStringLiteral("问"), c.attachments, false);
    const QString msgId = placeholderId();
    ASSERT_TRUE(waitForRequestsTo(c.waitFor, before + 1)) << c.name;
    engine->stop();
    gate->open();

    ASSERT_TRUE(waitForLog(log, c.logged + msgId.left(8))) << c.name;
    drainMainQueue();
    EXPECT_TRUE(requestsTo(eventsPath).isEmpty()) << c.name;
    EXPECT_FALSE(liveRounds(*engine).streams().contains(shownSession)) << c.name;
  }
}

TEST_F(ServerTurnTest, TheSessionsOneShotInputsGoOutWithOneRequestOnly) {
  fake.on("POST", eventsPath, FakeReply::events({chunk("好。"), done()}));
  FakeEngineNeighbours& hooks = FakeEngineNeighbours::of(*engine);
  hooks.sessionHasDrivableWebPage = [](const QString& sessionId) {
    return sessionId == shownSession;
  };
  struct HeaderBridge final : BrowserBridge {
    void perform(const QString&, const QJsonObject&, const QString&, Completion done) override {
      done(Error{});
    }
    QList<std::pair<QByteArray, QByteArray>> sessionBrowserHeaders(
        const std::optional<QString>&) const override {
      return {{"X-Session-Browser-Ready", "0"}, {"X-Session-Browser-Hintable", "1"}};
    }
  };
  engine->browserBridge().bind(std::make_shared<HeaderBridge>());
  hooks.isVoiceMode = [] { return true; };
  hooks.cloudPCConsent = [](const QString&) { return std::optional<bool>(false); };
  // An office document is open: each send is prepared with its context first.
  std::optional<QString> documentContext = QStringLiteral("## 文档");
  hooks.hasOpenOfficeEditor = [] { return true; };
  hooks.agentContextForSend = [&documentContext](
                                  const QString&, std::function<bool()>,
                                  std::function<void(const std::optional<QString>&)> done) {
    done(documentContext);
  };
  showSession(shownSession, {});
  LogCapture log(QStringLiteral("WebSocketChat"));

  // A confirmation asks for its continuation as the session's next turn.
  engine->redeemConfirmCard(QStringLiteral("一"), "c-1", shownSession);
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  ASSERT_TRUE(waitUntilSettled(shownSession));
  // The composer's options go with the next send through its preparation, and with it alone.
  documentContext.reset();
  engine->sendToServerAgent(
      QStringLiteral("二"), {}, false,
      {QStringLiteral("office-skill"), QVariantMap{{"k", "v"}}, QList<qint64>{12, 40}});
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 2));
  ASSERT_TRUE(waitUntilSettled(shownSession));
  engine->sendToServerAgent(QStringLiteral("三"), {}, false);
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 3));
  ASSERT_TRUE(waitUntilSettled(shownSession));

  const QList<RecordedRequest> sent = requestsTo(eventsPath);
  ASSERT_EQ(sent.size(), 3);
  EXPECT_EQ(sent[0].header("X-Session-Webview"), "1");
  EXPECT_EQ(sent[0].header("X-Session-Browser-Ready"), "0");
  EXPECT_EQ(sent[0].header("X-Session-Browser-Hintable"), "1");
  QJsonObject first = sent[0].json();
  first.remove("messages");
  first.remove("client_caps");
  EXPECT_EQ(first, (QJsonObject{{"session_id", shownSession},
                                {"voice_mode", true},
                                {"cloud_pc_allowed", false},
                                {"confirm_continuation", "c-1"},
                                {"extra_context", "## 文档"}}));
  QJsonObject second = sent[1].json();
  second.remove("messages");
  second.remove("client_caps");
  EXPECT_EQ(second, (QJsonObject{{"session_id", shownSession},
                                 {"voice_mode", true},
                                 {"cloud_pc_allowed", false},
                                 {"forced_skill_id", "office-skill"},
                                 {"forced_skill_args", QJsonObject{{"k", "v"}}},
                                 {"persona_doc_refs", QJsonArray{12, 40}}}));
  QJsonObject third = sent[2].json();
  third.remove("messages");
  third.remove("client_caps");
  EXPECT_EQ(third,
            (QJsonObject{
                {"session_id", shownSession}, {"voice_mode", true}, {"cloud_pc_allowed", false}}));
  EXPECT_TRUE(log.messages().contains(QStringLiteral("📎 指定分身资料 persona_doc_refs=[12, 40]")));
}

// The send's named entry points of a server turn whose round is open: the upload goes on to
// the request with the stored address, the request goes out at once with the addresses given.
TEST_F(ServerTurnTest, EachNamedEntryPointRunsItsStepOfAnOpenServerRound) {
  const QString ossURL = serveImageUpload();
  fake.on("POST", eventsPath, FakeReply::events({chunk("好的"), done()}));
  const QList<MessageAttachment> image{attachment("img-1", "PNGDATA", "image/png", "a.png")};
  const struct {
    const char* name;
    std::function<void(const QString& msgId)> run;
    qsizetype uploads;
  } cases[] = {
      {"uploadAttachmentsThenSendServer",
       [&](const QString& msgId) {
         engineInside(*engine).turns.uploadAttachmentsThenSendServer(QStringLiteral("看图"), image,
                                                                     msgId, shownSession, {});
       },
       1},
      {"dispatchToServerAgent",
       [&](const QString& msgId) {
         engineInside(*engine).turns.dispatchToServerAgent(QStringLiteral("看图"), image, msgId,
                                                           shownSession, {},
                                                           {{QStringLiteral("img-1"), ossURL}});
       },
       0},
  };
  for (const auto& c : cases) {
    showSession(shownSession, {});
    const qsizetype presigned = requestsTo(presignPath).size();
    const qsizetype before = requestsTo(eventsPath).size();
    const QString msgId = roundKeeperOf(*engine).openRound(shownSession, QStringLiteral("看图"),
                                                           image, {}, QStringLiteral("test"), {});

    c.run(msgId);

    ASSERT_TRUE(waitUntilSettled(shownSession)) << c.name;
    EXPECT_EQ(requestsTo(presignPath).size(), presigned + c.uploads) << c.name;
    ASSERT_EQ(requestsTo(eventsPath).size(), before + 1) << c.name;
    const QJsonArray sent = requestsTo(eventsPath).value(before).json().value("messages").toArray();
    const QJsonArray content = sent.last().toObject().value("content").toArray();
    EXPECT_EQ(content.last().toObject().value("source").toObject().value("url"), QJsonValue(ossURL))
        << c.name;
    EXPECT_EQ(shown(msgId).text, QStringLiteral("好的")) << c.name;
  }
}

}  // namespace
