// A web chat page's turn context and commands, answered as "chat.result" payloads.
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "web/OwnerConfig.h"
#include "web/WebChatApp.h"
#include "web/WebChatBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Payload = QMap<QString, QString>;

class WebChatBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge = std::make_unique<WebChatBridge>(app.environment(), owner.config, owner.settings);
  }
  void TearDown() override { settle(); }
  // Folder indexes being built have come back and been answered, or dropped.
  void settle() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
  }
  void send(const Payload& payload) {
    bridge->handle(payload, [this](const QJsonObject& answer) { answers << answer; });
  }
  // The answers to one request, once `count` came.
  QList<QJsonObject> ask(const Payload& payload, int count = 1) {
    const qsizetype before = answers.size();
    bridge->handle(payload, [this](const QJsonObject& answer) { answers << answer; });
    EXPECT_TRUE(waitUntil([&] { return answers.size() >= before + count; }, 10s));
    return answers.mid(before);
  }
  QJsonObject context(const QJsonObject& answer) {
    EXPECT_EQ(answer.value("ok").toString(), "true")
        << answer.value("error").toString().toStdString();
    return QJsonDocument::fromJson(answer.value("context").toString().toUtf8()).object();
  }

  ChatApp app;
  OwnerConfig owner;
  std::unique_ptr<WebChatBridge> bridge;
  QList<QJsonObject> answers;
};

TEST_F(WebChatBridgeTest, EmptyRequestGetsHeadersAndCapabilitiesOnly) {
  const QList<QJsonObject> got = ask({});
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got.at(0).value("requestId").toString(), "");
  const QJsonObject ctx = context(got.at(0));
  EXPECT_EQ(ctx.keys(), (QStringList{"client_caps", "headers"}));
  EXPECT_EQ(ctx.value("headers").toObject(), (QJsonObject{{"X-Client-OS", "macos"},
                                                          {"X-Client-Platform", "mac"},
                                                          {"X-Session-Browser-Ready", "0"},
                                                          {"X-Session-Browser-Hintable", "1"}}));
  EXPECT_EQ(ctx.value("client_caps").toArray(),
            (QJsonArray{"action_card", "param_panel", "cloud_pc_consent"}));
  EXPECT_TRUE(app.adopted.isEmpty());

  // The same for a turn and for an action nobody names; a web tab adds its header.
  app.webTab = true;
  const QJsonObject turn = context(ask({{"action", "turn"}, {"requestId", "r2"}}).at(0));
  EXPECT_EQ(turn.value("headers").toObject().value("X-Session-Webview").toString(), "1");
  EXPECT_EQ(context(ask({{"action", "zzz"}}).at(0)), turn);

  // Without a usable API base the context cannot be built, and the page still hears so.
  OwnerConfig unusable("not a url");
  bridge = std::make_unique<WebChatBridge>(app.environment(), unusable.config, unusable.settings);
  EXPECT_EQ(ask({{"requestId", "r3"}}).at(0),
            (QJsonObject{{"requestId", "r3"}, {"ok", "false"}, {"error", "客户端会话状态不可用"}}));
  bridge.reset();
}

TEST_F(WebChatBridgeTest, SessionFolderIndexIsBuiltOffTheMainThread) {
  app.chosenFolder = QString("/work/mem");
  // A folder chosen without a session is the request's own.
  QJsonObject ctx = context(ask({{"action", "folder"}, {"requestId", "f"}}).at(0));
  EXPECT_EQ(ctx.value("folder_path").toString(), "/work/mem");
  EXPECT_EQ(ctx.value("extra_context").toString(), "index of /work/mem");
  EXPECT_EQ(ctx.value("stable_context").toString(), "memory");
  EXPECT_NE(app.indexThread, QThread::currentThreadId());

  // Bound to a session by adoptFolder, it is that session's folder from then on.
  ctx = context(ask({{"action", "adoptFolder"}, {"sessionId", "S9"}}).at(0));
  EXPECT_EQ(app.adopted, QStringList{"S9:/work/mem"});
  EXPECT_EQ(ctx.value("folder_path").toString(), "/work/mem");
  EXPECT_EQ(ctx.value("client_caps").toArray().last(), (QJsonObject{{"side_panel", "S9"}}));
  // adoptFolder without a pending folder changes nothing.
  context(ask({{"action", "adoptFolder"}, {"sessionId", "S8"}}).at(0));
  EXPECT_EQ(app.adopted.last(), "S8:-");

  app.chosenFolder.reset();
  EXPECT_EQ(ask({{"action", "folder"}, {"requestId", "f2"}}).at(0),
            (QJsonObject{{"requestId", "f2"}, {"ok", "false"}, {"error", "已取消选择工作目录"}}));
}

TEST_F(WebChatBridgeTest, NativeBrowserAndExpertsCommands) {
  EXPECT_EQ(ask({{"action", "browser"}, {"requestId", "b"}}).at(0),
            (QJsonObject{{"requestId", "b"}, {"ok", "false"}, {"error", "请先创建会话"}}));
  context(ask({{"action", "browser"}, {"sessionId", "S1"}}).at(0));
  EXPECT_EQ(app.bound, QStringList{"S1/网页会话/1800"});

  app.experts = true;
  LogCapture log(QStringLiteral("WebChat"));
  context(ask({{"action", "turn"}, {"sessionId", "S1234567890"}}).at(0));
  EXPECT_TRUE(app.steps.isEmpty());
  context(ask({{"sessionId", "S1234567890"}}).at(0));
  EXPECT_EQ(app.steps, QStringList{"close-experts"});
  EXPECT_EQ(log.messages(), QStringList{"网页专家页打开会话 sid=S1234567，回聊天格"});
  EXPECT_FALSE(owner.settings.value(WebChatBridge::nativeFallbackKey, false).toBool());
  context(ask({{"action", "native"}}).at(0));
  EXPECT_TRUE(owner.settings.value(WebChatBridge::nativeFallbackKey, false).toBool());
  app.steps.clear();
  context(ask({{"sessionId", "S1234567890"}}).at(0));
  EXPECT_TRUE(app.steps.isEmpty());
  EXPECT_EQ(log.messages().size(), 1);
}

TEST_F(WebChatBridgeTest, TurnAddsTheSidePanelFileOrWaitsForTheEditors) {
  app.panelOwner = QString("S1");
  app.panelFile = QString("/work/pic.png");
  QJsonObject ctx = context(ask({{"action", "turn"}, {"sessionId", "S1"}}).at(0));
  EXPECT_EQ(ctx.value("extra_context").toString(),
            "## 当前侧栏文件（只读预览）\n文件路径：/work/pic.png\n"
            "此预览不包含可编辑缓冲区；不要将历史文件或历史选区当作当前文件。");
  // Another session's turn adds nothing.
  EXPECT_FALSE(
      context(ask({{"action", "turn"}, {"sessionId", "S2"}}).at(0)).contains("extra_context"));

  app.panelOwner = QString("S1");
  app.panelFile = QString("/work/plan.xlsx");
  bridge->handle({{"action", "turn"}, {"sessionId", "S1"}, {"requestId", "t"}},
                 [this](const QJsonObject& answer) { answers << answer; });
  ASSERT_TRUE(app.editorDone);
  const qsizetype before = answers.size();
  app.editorDone(std::nullopt);
  ASSERT_EQ(answers.size(), before + 1);
  EXPECT_EQ(context(answers.last()).value("extra_context").toString(),
            "当前文件编辑器尚未就绪，请稍后重读状态，不要用旧磁盘覆盖。");

  bridge->handle({{"action", "turn"}, {"sessionId", "S1"}, {"requestId", "t2"}},
                 [this](const QJsonObject& answer) { answers << answer; });
  app.current = QString("S2");
  app.editorDone(QString("editors"));
  EXPECT_EQ(
      answers.last(),
      (QJsonObject{{"requestId", "t2"}, {"ok", "false"}, {"error", "会话已切换，请重新发送"}}));
}

TEST_F(WebChatBridgeTest, VoiceIsAnsweredOnceByWhicheverComesFirst) {
  // Dictation, then the transcript: the page gets it and the chat gets the next one again.
  bridge->handle({{"action", "voice"}, {"requestId", "v1"}},
                 [this](const QJsonObject& answer) { answers << answer; });
  EXPECT_EQ(app.steps, QStringList{"record"});
  EXPECT_TRUE(answers.isEmpty());
  context(ask({{"action", "voiceStop"}, {"requestId", "s"}}).at(0));
  app.transcripts("你好");
  ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers.at(1).value("requestId").toString(), "v1");
  EXPECT_EQ(context(answers.at(1)),
            (QJsonObject{{"headers", QJsonObject()}, {"transcript", "你好"}}));
  app.transcripts("下一句");
  EXPECT_EQ(app.steps.last(), "chat:下一句");

  // A second voice request cancels the first; an error ends the second.
  app.idle = true;
  answers.clear();
  bridge->handle({{"action", "voice"}, {"requestId", "a"}},
                 [this](const QJsonObject& answer) { answers << answer; });
  bridge->handle({{"action", "voice"}, {"requestId", "b"}},
                 [this](const QJsonObject& answer) { answers << answer; });
  ASSERT_EQ(answers.size(), 1);
  EXPECT_EQ(answers.at(0),
            (QJsonObject{{"requestId", "a"}, {"ok", "false"}, {"error", "语音输入已取消"}}));
  EXPECT_EQ(app.steps.mid(app.steps.size() - 3), (QStringList{"record", "cancel", "record"}));
  app.errors("麦克风不可用");
  ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers.at(1),
            (QJsonObject{{"requestId", "b"}, {"ok", "false"}, {"error", "麦克风不可用"}}));
  EXPECT_FALSE(app.errors);

  // A cancel without a pending request only answers with the context.
  EXPECT_EQ(ask({{"action", "voiceCancel"}}).size(), 1);
}

TEST_F(WebChatBridgeTest, AFolderPickedOrIndexedAcrossAnAccountChangeIsDropped) {
  // The folder dialog closes after a tenant switch: no answer, and nothing to adopt.
  app.chosenFolder = QString("/work/a");
  app.whilePicking = [this] { owner.config.advanceOwner(); };
  send({{"action", "folder"}, {"requestId", "f"}});
  app.whilePicking = {};
  settle();
  EXPECT_TRUE(answers.isEmpty());
  context(ask({{"action", "adoptFolder"}, {"sessionId", "S3"}}).at(0));
  EXPECT_EQ(app.adopted, QStringList{"S3:-"});

  // A folder picked just before the change: its index is not answered, nor is it adopted after.
  answers.clear();
  app.chosenFolder = QString("/work/b");
  send({{"action", "folder"}, {"requestId", "g"}});
  owner.config.advanceOwner();
  settle();
  EXPECT_TRUE(answers.isEmpty());
  context(ask({{"action", "adoptFolder"}, {"sessionId", "S4"}}).at(0));
  EXPECT_EQ(app.adopted.last(), "S4:-");
}

TEST_F(WebChatBridgeTest, TheEditorsStateOrATranscriptOfTheEarlierAccountIsNotHandedOn) {
  app.panelOwner = QString("S4");
  app.panelFile = QString("/work/plan.xlsx");
  send({{"action", "turn"}, {"sessionId", "S4"}, {"requestId", "t"}});
  ASSERT_TRUE(app.editorDone);
  owner.config.advanceOwner();
  app.editorDone(QString("editors"));
  EXPECT_TRUE(answers.isEmpty());

  // A transcript of the earlier account ends its request as cancelled instead.
  answers.clear();
  send({{"action", "voice"}, {"requestId", "v"}});
  owner.config.advanceOwner();
  app.transcripts("上一个账号说的话");
  ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
  EXPECT_EQ(answers.at(0),
            (QJsonObject{{"requestId", "v"}, {"ok", "false"}, {"error", "语音输入已取消"}}));
  EXPECT_EQ(app.steps.last(), "cancel");
  app.transcripts("下一句");
  EXPECT_EQ(app.steps.last(), "chat:下一句");
}

TEST_F(WebChatBridgeTest, ResetEndsTheDictationAndForgetsTheFolders) {
  app.chosenFolder = QString("/work/a");
  context(ask({{"action", "folder"}}).at(0));
  context(ask({{"action", "adoptFolder"}, {"sessionId", "S1"}}).at(0));
  context(ask({{"action", "folder"}}).at(0));
  send({{"action", "voice"}, {"requestId", "v"}});
  answers.clear();
  bridge->reset();
  // The page hears that its dictation ended; the microphone is the chat's again.
  EXPECT_EQ(
      answers,
      (QList<QJsonObject>{{{"requestId", "v"}, {"ok", "false"}, {"error", "语音输入已取消"}}}));
  EXPECT_EQ(app.steps, (QStringList{"record", "cancel"}));
  EXPECT_TRUE(app.idle);
  context(ask({{"action", "adoptFolder"}, {"sessionId", "S2"}}).at(0));
  context(ask({{"sessionId", "S1"}}).at(0));
  EXPECT_EQ(app.adopted, (QStringList{"S1:/work/a", "S2:-", "S1:-"}));
  // A reset with nothing pending answers nothing.
  answers.clear();
  bridge->reset();
  EXPECT_TRUE(answers.isEmpty());
}

}  // namespace
