#include "TurnsTestBed.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/FakeEngineNeighbours.h"
#include "chat/engine/OfficeSendGate.h"
#include "support/RecordedRequest.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>

namespace {

// What the office neighbours were asked, and the context requests waiting for their answer.
class OfficeSendTest : public TurnsTestBed {
 protected:
  struct ContextRequest {
    QString sessionId;
    std::function<bool()> stillWanted;
    std::function<void(const std::optional<QString>&)> done;
  };
  struct Recovered {
    QString scope;
    QString sessionId;
    QString text;
    QStringList imageIds;
  };
  struct Sent {
    QString text;
    QStringList imageIds;
    bool toLocalAgent;
  };

  void SetUp() override {
    TurnsTestBed::SetUp();
    FakeEngineNeighbours& hooks = FakeEngineNeighbours::of(*engine);
    hooks.hasOpenOfficeEditor = [this] { return editorOpen; };
    hooks.agentContextForSend = [this](const QString& sessionId, std::function<bool()> wanted,
                                       std::function<void(const std::optional<QString>&)> done) {
      contextRequests.append({sessionId, std::move(wanted), std::move(done)});
    };
    hooks.addOfficeDraftRecovery = [this](const QString& scope, const QString& sessionId,
                                          const QString& text, const QList<MessageImage>& images) {
      QStringList ids;
      for (const MessageImage& image : images) ids.append(image.id);
      recovered.append({scope, sessionId, text, ids});
    };
    hooks.showTimedWarning = [this](const QString& text, std::chrono::milliseconds) {
      warnings.append(text);
    };
    useAccount(QStringLiteral("tenant-a"), QStringLiteral("union-a"));
    showSession(shownSession, {});
  }

  static QList<MessageAttachment> oneImage(const QString& id) {
    MessageAttachment attachment;
    attachment.image.id = id;
    return {attachment};
  }

  // Starts the preparation and lets its task ask for the context.
  bool prepare(const QString& text, const QList<MessageAttachment>& images = {},
               const TurnSendOptions& options = {}) {
    const bool took = engineSteps(*engine).prepareOfficeSend(text, images, true, false, options);
    drainMainQueue();
    return took;
  }

  bool editorOpen = true;
  QString scope = QStringLiteral("tenant-a\nunion-a");
  QList<ContextRequest> contextRequests;
  QList<Recovered> recovered;
  // The turns that went out: the user messages the shown list gained.
  QList<Sent> sent() const {
    QList<Sent> turns;
    for (const ChatMessage& message : engine->messages()) {
      if (message.role != ChatMessage::Role::user) continue;
      QStringList ids;
      for (const MessageAttachment& image : message.images) ids.append(image.image.id);
      turns.append({message.text, ids, true});
    }
    return turns;
  }
  // The body of the chat request that went out (empty: none came within the wait).
  QString sentTurnBody() {
    QString body;
    waitUntil([&] {
      for (const RecordedRequest& request : fake.requests())
        if (request.path.endsWith(QStringLiteral("/chat/events")))
          body = QString::fromUtf8(request.body);
      return !body.isEmpty();
    });
    return body;
  }
  // A prepared turn went out with `context` and the user stopped it while its memory was
  // still fetched: the context it never used stays behind for the session. The shown list is
  // as it was before.
  void leaveContextOfAStoppedTurn(const QString& context) {
    const QList<ChatMessage> shownList = engine->messages();
    signIn();
    fake.on("POST", memoryRoute, FakeReply::stream({"{}"}, "application/json").gatedBy(newGate()));
    const qsizetype asked = fake.requests().size();
    ASSERT_TRUE(prepare(QStringLiteral("上一条")));
    contextRequests.constLast().done(context);
    ASSERT_TRUE(waitUntil([&] { return fake.requests().size() > asked; }));
    engine->stop();
    fake.on("POST", memoryRoute, answeredMemory());
    ASSERT_EQ(engineRecords(*engine).officeGate.contexts().value(shownSession), context);
    EngineDriver::shown(*engine).setMessages(shownList);
  }
  // The account the turns are kept for.
  void useAccount(const QString& tenant, const QString& unionId) {
    config->setTenantCode(tenant);
    config->setUserUnionId(unionId);
    scope = tenant + QLatin1Char('\n') + unionId;
  }
  QStringList warnings;
};

TEST_F(OfficeSendTest, WithoutAnOpenEditorTheSendGoesOnAndLeavesNothingBehind) {
  leaveContextOfAStoppedTurn(QStringLiteral("旧的文档上下文"));
  contextRequests.clear();
  editorOpen = false;

  EXPECT_FALSE(prepare(QStringLiteral("你好"), {}, {QStringLiteral("skill-1"), {}, {}}));
  EXPECT_FALSE(engineRecords(*engine).officeGate.contexts().contains(shownSession));
  EXPECT_FALSE(engineRecords(*engine).officeGate.preparedBindings().contains(shownSession));
  EXPECT_TRUE(contextRequests.isEmpty());
}

TEST_F(OfficeSendTest, APreparedTurnOrNoShownSessionIsNotTakenOver) {
  EXPECT_FALSE(engineSteps(*engine).prepareOfficeSend(QStringLiteral("你好"), {}, false, true));
  EngineDriver::shown(*engine).setCurrentSessionId(std::nullopt);
  EXPECT_FALSE(engineSteps(*engine).prepareOfficeSend(QStringLiteral("你好"), {}, false, false));
  drainMainQueue();
  EXPECT_TRUE(contextRequests.isEmpty());
}

TEST_F(OfficeSendTest, TheTurnIsSentAgainOnceWithItsContextAndBindings) {
  ASSERT_TRUE(prepare(QStringLiteral("总结这份文档"), oneImage("img-1"),
                      {QStringLiteral("skill-1"), QVariantMap{{"k", 1}}, QList<qint64>{7}}));
  EXPECT_TRUE(engine->isPending());
  EXPECT_TRUE(engine->streamingSessionIds().isEmpty());
  EXPECT_TRUE(engine->isSessionBusy(shownSession));
  ASSERT_EQ(contextRequests.size(), 1);
  EXPECT_EQ(contextRequests[0].sessionId, shownSession);
  EXPECT_TRUE(contextRequests[0].stillWanted());

  contextRequests[0].done(QStringLiteral("## 打开的文档"));
  contextRequests[0].done(QStringLiteral("## 又一次"));

  ASSERT_EQ(sent().size(), 1);
  EXPECT_EQ(sent()[0].text, QStringLiteral("总结这份文档"));
  EXPECT_EQ(sent()[0].imageIds, QStringList{"img-1"});
  EXPECT_TRUE(sent()[0].toLocalAgent);
  // The prepared turn goes out once, with the context and the bindings it was prepared with.
  const QString body = sentTurnBody();
  ASSERT_FALSE(body.isEmpty());
  EXPECT_TRUE(body.contains(QStringLiteral("## 打开的文档"))) << body.toStdString();
  EXPECT_TRUE(body.contains(QStringLiteral("\"skill-1\""))) << body.toStdString();
  EXPECT_TRUE(body.contains(QStringLiteral("\"persona_doc_refs\":[7]"))) << body.toStdString();
  EXPECT_FALSE(engineRecords(*engine).officeGate.contexts().contains(shownSession));
  EXPECT_TRUE(engineRecords(*engine).officeGate.pendingSends().isEmpty());
  EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(OfficeSendTest, ASecondSendWhilePreparingIsKeptInTheDraftAndLosesItsSkill) {
  ASSERT_TRUE(prepare(QStringLiteral("第一条"), {}, {QStringLiteral("skill-1"), {}, {}}));
  QSignalSpy recoveredSpy(engine.get(), &WebSocketChatService::officeSendRecovered);

  EXPECT_TRUE(
      prepare(QStringLiteral("第二条"), oneImage("img-2"), {QStringLiteral("skill-2"), {}, {}}));

  EXPECT_EQ(warnings, QStringList{"正在准备上一条消息，未发送内容已保留在原会话。"});
  ASSERT_EQ(recovered.size(), 1);
  EXPECT_EQ(recovered[0].scope, scope);
  EXPECT_EQ(recovered[0].sessionId, shownSession);
  EXPECT_EQ(recovered[0].text, QStringLiteral("第二条"));
  EXPECT_EQ(recovered[0].imageIds, QStringList{"img-2"});
  ASSERT_EQ(recoveredSpy.count(), 1);
  EXPECT_EQ(recoveredSpy.at(0).at(0).toString(), shownSession);
  EXPECT_EQ(contextRequests.size(), 1);

  contextRequests[0].done(std::nullopt);
  ASSERT_EQ(sent().size(), 1);
  EXPECT_EQ(sent()[0].text, QStringLiteral("第一条"));
  const QString body = sentTurnBody();
  EXPECT_TRUE(body.contains(QStringLiteral("\"skill-1\""))) << body.toStdString();
  EXPECT_FALSE(body.contains(QStringLiteral("skill-2"))) << body.toStdString();
  EXPECT_FALSE(engineRecords(*engine).officeGate.contexts().contains(shownSession));
}

TEST_F(OfficeSendTest, AFinishedPreparationThatCanNoLongerGoOutIsKeptInTheDraft) {
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    bool stillWanted;
  };
  const Case cases[] = {
      {"other session shown",
       [this] { EngineDriver::shown(*engine).setCurrentSessionId(otherSession); }, false},
      {"other account",
       [this] { useAccount(QStringLiteral("tenant-b"), QStringLiteral("union-b")); }, false},
      // The user closed the editor and sent another turn, which went out at once.
      {"session streams",
       [this] {
         editorOpen = false;
         sendStream(shownSession, "a-other");
       },
       true},
  };
  for (const Case& c : cases) {
    editorOpen = true;
    showSession(shownSession, {assistantMessage("a-other", {}, true)});
    useAccount(QStringLiteral("tenant-a"), QStringLiteral("union-a"));
    const QString startScope = scope;
    leaveContextOfAStoppedTurn(QStringLiteral("旧的"));
    contextRequests.clear();
    recovered.clear();
    warnings.clear();
    ASSERT_TRUE(prepare(QStringLiteral("写个表格"))) << c.name;
    QSignalSpy recoveredSpy(engine.get(), &WebSocketChatService::officeSendRecovered);

    c.meanwhile();
    EXPECT_EQ(contextRequests[0].stillWanted(), c.stillWanted) << c.name;
    contextRequests[0].done(QStringLiteral("上下文"));
    drainMainQueue();

    EXPECT_TRUE(sent().isEmpty()) << c.name;
    EXPECT_EQ(warnings, QStringList{"会话已变化或正在处理其他消息，未发送内容已保留在原会话。"})
        << c.name;
    ASSERT_EQ(recovered.size(), 1) << c.name;
    EXPECT_EQ(recovered[0].scope, startScope) << c.name;
    EXPECT_EQ(recovered[0].text, QStringLiteral("写个表格")) << c.name;
    EXPECT_EQ(recoveredSpy.count(), 1) << c.name;
    EXPECT_FALSE(engineRecords(*engine).officeGate.contexts().contains(shownSession)) << c.name;
    EXPECT_FALSE(engineRecords(*engine).officeGate.preparedBindings().contains(shownSession))
        << c.name;
    engine->stop();
  }
}

TEST_F(OfficeSendTest, StopDuringPreparationKeepsTheTextAndTheLateContextSendsNothing) {
  ASSERT_TRUE(prepare(QStringLiteral("改一下第三段"), oneImage("img-3")));
  QSignalSpy recoveredSpy(engine.get(), &WebSocketChatService::officeSendRecovered);

  engine->stop();
  drainMainQueue();

  EXPECT_FALSE(engine->isPending());
  EXPECT_EQ(warnings, QStringList{"已取消消息准备，未发送内容已保留在原会话。"});
  ASSERT_EQ(recovered.size(), 1);
  EXPECT_EQ(recovered[0].text, QStringLiteral("改一下第三段"));
  EXPECT_EQ(recovered[0].imageIds, QStringList{"img-3"});
  EXPECT_EQ(recoveredSpy.count(), 1);
  EXPECT_FALSE(contextRequests[0].stillWanted());

  contextRequests[0].done(QStringLiteral("迟到的上下文"));
  drainMainQueue();
  EXPECT_TRUE(sent().isEmpty());
  EXPECT_EQ(warnings.size(), 1);
  EXPECT_EQ(recovered.size(), 1);
  EXPECT_FALSE(engineRecords(*engine).officeGate.contexts().contains(shownSession));
}

TEST_F(OfficeSendTest, AStopBeforeThePreparationRanAsksForNothing) {
  ASSERT_TRUE(engineSteps(*engine).prepareOfficeSend(QStringLiteral("改标题"), {}, false, false));
  engine->stop();
  drainMainQueue();
  EXPECT_TRUE(contextRequests.isEmpty());
  EXPECT_TRUE(sent().isEmpty());
  EXPECT_EQ(recovered.size(), 1);
}

TEST_F(OfficeSendTest, AfterStopAndANewSendOnlyTheNewTurnGoesOut) {
  ASSERT_TRUE(prepare(QStringLiteral("第一版")));
  engine->stop();
  ASSERT_TRUE(prepare(QStringLiteral("第二版")));
  ASSERT_EQ(contextRequests.size(), 2);

  contextRequests[0].done(QStringLiteral("旧上下文"));
  EXPECT_TRUE(sent().isEmpty());
  EXPECT_TRUE(engine->isPending());
  EXPECT_EQ(warnings, QStringList{"已取消消息准备，未发送内容已保留在原会话。"});
  EXPECT_EQ(recovered.size(), 1);

  contextRequests[1].done(QStringLiteral("新上下文"));
  ASSERT_EQ(sent().size(), 1);
  EXPECT_EQ(sent()[0].text, QStringLiteral("第二版"));
  const QString body = sentTurnBody();
  EXPECT_TRUE(body.contains(QStringLiteral("新上下文"))) << body.toStdString();
  EXPECT_FALSE(body.contains(QStringLiteral("旧上下文"))) << body.toStdString();
}

}  // namespace
