#include "VoiceTestBed.h"

#include "support/LogCapture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

using RecordingState = VoiceModeController::RecordingState;

class VoiceModeControllerTest : public VoiceTestBed {
 protected:
  void SetUp() override {
    VoiceTestBed::SetUp();
    writeClip(QStringLiteral("zh_female_tianmeixiaoyuan_moon_bigtts"), "ack_1", pcm16({1}));
    writeClip(QStringLiteral("zh_female_tianmeixiaoyuan_moon_bigtts"), "ack_2", pcm16({1}));
    writeClip(QStringLiteral("zh_female_tianmeixiaoyuan_moon_bigtts"), "ack_3", pcm16({1}));
    controller->enterVoiceMode();
  }

  bool space(bool down, bool autoRepeat = false, bool textView = false) {
    return controller->handleSpaceKey(true, down, autoRepeat, textView);
  }

  // Holds the space key for `held` while the microphone hears one loud chunk.
  void pushToTalk(std::chrono::milliseconds held) {
    ASSERT_TRUE(space(true));
    ASSERT_EQ(controller->recordingState(), RecordingState::recording);
    microphone->deliver(pcm16({9000, -9000}, 800));
    clock.advanceMSecs(held.count());
    ASSERT_TRUE(space(false));
  }

  QString sentText(qsizetype request) const {
    return requestsTo(eventsPath)
        .value(request)
        .json()
        .value("messages")
        .toArray()
        .last()
        .toObject()
        .value("content")
        .toString();
  }
};

TEST_F(VoiceModeControllerTest, PushToTalkSendsTheFinalTranscriptAsATurnInVoiceMode) {
  showSession(shownSession, {});
  pushToTalk(std::chrono::milliseconds(1200));
  EXPECT_EQ(controller->recordingState(), RecordingState::transcribing);
  EXPECT_FALSE(microphone->capturing());
  ASSERT_TRUE(waitForRecognitionSockets(1));
  ASSERT_TRUE(waitUntil([&] { return recognitionSockets().value(0).textFrames.size() == 1; }));
  const RecordedWebSocket socket = recognitionSockets().value(0);
  EXPECT_EQ(socket.binaryFrames.size(), 1);
  EXPECT_EQ(socket.binaryFrames.value(0).size(), 1600 * 2);
  EXPECT_EQ(socket.textFrames, QStringList{"{\"op\":\"asr_end\"}"});

  fake.pushWebSocketFrame(recognitionIndex(0), R"({"ev":"asr_partial","text":"帮我"})");
  ASSERT_TRUE(waitUntil([&] { return controller->liveTranscript() == "帮我"; }));
  fake.pushWebSocketFrame(recognitionIndex(0), R"({"ev":"asr_final","text":" 帮我写周报 "})");
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  EXPECT_EQ(sentText(0), QStringLiteral("帮我写周报"));
  EXPECT_EQ(requestsTo(eventsPath).value(0).json().value("voice_mode"), QJsonValue(true));
  EXPECT_EQ(controller->recordingState(), RecordingState::idle);
  EXPECT_TRUE(controller->liveTranscript().isEmpty());
  // The acknowledgement clip plays.
  settle();
  EXPECT_EQ(speaker->scheduledCount(), 1);
}

TEST_F(VoiceModeControllerTest, SpaceKeyVerdictsAreCarriedOut) {
  // Typing a space into a text field is typing.
  EXPECT_FALSE(space(true, false, true));
  EXPECT_EQ(controller->recordingState(), RecordingState::idle);
  // Other keys are not the controller's.
  EXPECT_FALSE(controller->handleSpaceKey(false, true, false, false));

  ASSERT_TRUE(space(true));
  EXPECT_TRUE(space(true, true));  // auto-repeat is swallowed, nothing restarts
  EXPECT_EQ(microphone->starts, 1);
  clock.advanceMSecs(100);
  // Released within 0.3 seconds: discarded without a word.
  EXPECT_TRUE(space(false));
  EXPECT_EQ(controller->recordingState(), RecordingState::idle);
  EXPECT_FALSE(voice->isStreamOpen());
  EXPECT_FALSE(state->bubbleMessage().has_value());

  controller->setMode(VoiceModeController::Mode::text);
  EXPECT_FALSE(space(true));
}

// A held space key repeats many times: its decision is logged only once more than a second
// has passed since the last line, naming the focused widget of the active window.
TEST_F(VoiceModeControllerTest, SpaceDecisionsAreLoggedAtMostOnceASecond) {
  QWidget window;
  auto* field = new QLineEdit(&window);
  LogCapture log(QStringLiteral("Voice"));
  space(true, false, true);
  clock.advanceMSecs(1000);
  space(true, false, true);
  clock.advanceMSecs(1);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  field->setFocus();
  space(true, false, true);
  EXPECT_EQ(
      log.messages(),
      (QStringList{QStringLiteral("空格裁决=passThrough 焦点在文本框=true responder=nil"),
                   QStringLiteral("空格裁决=passThrough 焦点在文本框=true responder=QLineEdit")}));
}

TEST_F(VoiceModeControllerTest, ASpaceWhileReadingOnlyStopsTheReading) {
  fake.on("POST", ttsPath, FakeReply::stream({pcm16({5}, 100)}, "audio/pcm"));
  controller->readReplyIfVoiceMode(QStringLiteral("m-1"), QStringLiteral("  回答  "));
  EXPECT_EQ(controller->playingMessageId(), QStringLiteral("m-1"));
  ASSERT_TRUE(waitForRequestsTo(ttsPath, 1));
  EXPECT_EQ(requestsTo(ttsPath).value(0).json().value("text"), QJsonValue("回答"));
  EXPECT_TRUE(space(true));
  EXPECT_FALSE(controller->playingMessageId());
  EXPECT_EQ(controller->recordingState(), RecordingState::idle);
  EXPECT_TRUE(space(false));  // its release is swallowed
  EXPECT_EQ(microphone->starts, 0);

  // In text mode a finished reply is not read.
  controller->exitVoiceMode();
  controller->readReplyIfVoiceMode(QStringLiteral("m-2"), QStringLiteral("不读"));
  EXPECT_FALSE(controller->playingMessageId());
}

TEST_F(VoiceModeControllerTest, WithoutAFinalTranscriptThePartialIsSentAfterTheWait) {
  showSession(shownSession, {});
  pushToTalk(std::chrono::milliseconds(500));
  ASSERT_TRUE(waitForRecognitionSockets(1));
  fake.pushWebSocketFrame(recognitionIndex(0), R"({"ev":"asr_partial","text":"嗨"})");
  ASSERT_TRUE(waitUntil([&] { return controller->liveTranscript() == "嗨"; }));
  LogCapture log(QStringLiteral("Voice"));
  steps.advance(std::chrono::milliseconds(7999));
  EXPECT_EQ(controller->recordingState(), RecordingState::transcribing);
  steps.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(controller->recordingState(), RecordingState::idle);
  EXPECT_TRUE(log.messages().contains(QStringLiteral("asr_final 超时，用 partial 兜底收尾")));
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  EXPECT_EQ(sentText(0), QStringLiteral("嗨"));
  // Small talk: no clip.
  settle();
  EXPECT_EQ(speaker->scheduledCount(), 0);
}

TEST_F(VoiceModeControllerTest, AFinalTranscriptWhileRecordingClosesTheMicrophone) {
  showSession(shownSession, {});
  controller->ensureMicPermission(true);
  ASSERT_EQ(controller->recordingState(), RecordingState::recording);
  ASSERT_TRUE(waitForRecognitionSockets(1));
  fake.pushWebSocketFrame(recognitionIndex(0), R"({"ev":"asr_final","text":"好的"})");
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  EXPECT_EQ(controller->recordingState(), RecordingState::idle);
  EXPECT_FALSE(microphone->capturing());
  EXPECT_FALSE(recorder->isRunning());
}

TEST_F(VoiceModeControllerTest, OneSecondOfSilenceEndsAClickedRecording) {
  controller->ensureMicPermission(true);
  clock.advanceMSecs(2000);
  for (int i = 0; i < 10; ++i) microphone->deliver(pcm16({0}, 1600));
  ASSERT_TRUE(
      waitUntil([&] { return controller->recordingState() == RecordingState::transcribing; }));
}

TEST_F(VoiceModeControllerTest, FailuresEndTheTurnWithAToast) {
  microphone->startSucceeds = false;
  controller->ensureMicPermission(false);
  EXPECT_EQ(controller->recordingState(), RecordingState::idle);
  EXPECT_FALSE(voice->isStreamOpen());
  EXPECT_EQ(state->bubbleMessage(), QStringLiteral("无法启动录音，请重试"));
  EXPECT_EQ(state->bubbleColor(), BubbleColor::warning);

  microphone->startSucceeds = true;
  controller->ensureMicPermission(false);
  ASSERT_TRUE(waitUntil([&] { return openRecognitionIndex() >= 0; }));
  fake.dropWebSocket(openRecognitionIndex());
  ASSERT_TRUE(
      waitUntil([&] { return state->bubbleMessage() == QStringLiteral("语音识别连接失败"); }));
  EXPECT_EQ(controller->recordingState(), RecordingState::idle);
  EXPECT_FALSE(microphone->capturing());
}

// A recognition service that takes the connection and never answers its upgrade (a proxy that
// holds it, a half-open line): the recording still ends with the failure's toast once the
// socket's open limit passes, never in silence with what was said dropped. Whether the user
// stops before the limit or talks on past it.
TEST_F(VoiceModeControllerTest, ASocketThatNeverOpensEndsTheRecordingWithAToast) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  recognitionBase = QStringLiteral("ws://127.0.0.1:%1").arg(silent.serverPort());
  QList<QTcpSocket*> taken;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* line = silent.nextPendingConnection()) taken.append(line);
  });
  const struct {
    const char* name;
    bool stopsFirst;
  } rows[] = {{"stopped before the limit", true}, {"still talking at the limit", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    state->setBubbleMessage(std::nullopt);
    const qsizetype before = taken.size();
    ASSERT_TRUE(space(true));
    ASSERT_TRUE(waitUntil([&] { return taken.size() == before + 1; }));
    microphone->deliver(pcm16({9000, -9000}, 800));
    if (row.stopsFirst) {
      clock.advanceMSecs(2000);
      ASSERT_TRUE(space(false));
      ASSERT_EQ(controller->recordingState(), RecordingState::transcribing);
    }
    steps.advance(VoiceService::recognitionOpenLimit);
    ASSERT_TRUE(waitUntil([&] { return controller->recordingState() == RecordingState::idle; }));
    EXPECT_EQ(state->bubbleMessage(), QStringLiteral("语音识别连接失败"));
    EXPECT_FALSE(microphone->capturing());
    EXPECT_FALSE(voice->isStreamOpen());
    // Nothing was sent in its place, later either.
    steps.advance(VoiceModeController::finalTranscriptWait);
    settle();
    EXPECT_TRUE(requestsTo(eventsPath).isEmpty());
  }
  EXPECT_LT(VoiceService::recognitionOpenLimit, VoiceModeController::finalTranscriptWait)
      << "a stop's wait for the transcript never outruns the failure";
}

TEST_F(VoiceModeControllerTest, WithNoSessionTheTranscriptOpensOneAndLeavesTheComposerAlone) {
  fake.on("POST", "/api/native/sessions",
          FakeReply::json(QJsonObject{{"id", "new-1"},
                                      {"title", "新对话"},
                                      {"updated_at", "2024-05-01T00:00:00Z"},
                                      {"created_at", "2024-05-01T00:00:00Z"}}));
  controller->finishTranscript(QStringLiteral("新会话里说"));
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  EXPECT_EQ(requestsTo(eventsPath).value(0).json().value("session_id"), QJsonValue("new-1"));
  EXPECT_EQ(sentText(0), QStringLiteral("新会话里说"));

  // Blank transcripts send nothing.
  controller->finishTranscript(QStringLiteral(" \n "));
  settle();
  EXPECT_EQ(requestsTo(eventsPath).size(), 1);
}

}  // namespace
