#include "VoiceTestBed.h"

#include "support/LogCapture.h"
#include "support/QtWarnings.h"
#include "support/StreamGate.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

class VoiceServiceTest : public VoiceTestBed {
 protected:
  FakeReply audio(const QList<QByteArray>& chunks) {
    return FakeReply::stream(chunks, "audio/pcm");
  }
};

TEST_F(VoiceServiceTest, SpeakStreamsTheReplyToThePlayerAndEndsWhenItHasPlayed) {
  settings->setValue(QStringLiteral("voice.speaker"),
                     QStringLiteral("zh_male_wennuanahu_moon_bigtts"));
  const auto gate = newGate();
  fake.on("POST", ttsPath, audio({pcm16({100}, 10), pcm16({200}, 10)}).gatedBy(gate));
  LogCapture log(QStringLiteral("Voice"));
  int ended = 0;
  voice->speak(QStringLiteral("你好世界"), std::nullopt, QStringLiteral("m-1"), [&] { ++ended; });
  ASSERT_TRUE(waitForRequestsTo(ttsPath, 1));
  const RecordedRequest request = requestsTo(ttsPath).value(0);
  expectCommonHeaders(request, QStringLiteral("token-1"), {});
  EXPECT_EQ(request.json(), (QJsonObject{{"text", "你好世界"},
                                         {"voice", "zh_male_wennuanahu_moon_bigtts"},
                                         {"message_id", "m-1"}}));
  EXPECT_EQ(log.messages().value(0),
            QStringLiteral("开始朗读 msgId=m-1 字数=4 音色=zh_male_wennuanahu_moon_bigtts"));

  // The first chunk plays before the rest has arrived.
  gate->release();
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return speaker->scheduledCount() == 1;
  }));
  gate->release();
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return speaker->scheduledCount() == 2;
  }));
  gate->open();
  // Downloaded but still playing: the reading drains.
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return !voice->isDownloading();
  }));
  settle();
  EXPECT_EQ(ended, 0);
  speaker->playNext();
  settle();
  EXPECT_EQ(ended, 0);
  speaker->playNext();
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return ended == 1;
  }));
  EXPECT_EQ(speaker->allScheduled(), pcm16({100}, 10) + pcm16({200}, 10));
}

TEST_F(VoiceServiceTest, AReplyThatPlayedBeforeItsDownloadEndedStillEnds) {
  const auto gate = newGate();
  fake.on("POST", ttsPath, audio({pcm16({1}, 10), QByteArray()}).gatedBy(gate));
  int ended = 0;
  voice->speak(QStringLiteral("短"), std::nullopt, std::nullopt, [&] { ++ended; });
  gate->release();
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return speaker->scheduledCount() == 1;
  }));
  speaker->playNext();
  settle();
  gate->open();
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return ended == 1;
  }));
}

// A reply that keeps trickling never trips the stall timeout; two minutes in all end it.
TEST_F(VoiceServiceTest, AReadingThatStillDownloadsAfterTwoMinutesIsCutOff) {
  const auto gate = newGate();
  fake.on("POST", ttsPath, audio({pcm16({1}, 10), pcm16({2}, 10)}).gatedBy(gate));
  int ended = 0;
  voice->speak(QStringLiteral("长"), std::nullopt, std::nullopt, [&] { ++ended; });
  gate->release();
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return speaker->scheduledCount() == 1;
  }));
  steps.advance(std::chrono::milliseconds(119'999));
  settle();
  EXPECT_TRUE(voice->isDownloading());
  EXPECT_EQ(ended, 0);
  steps.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return ended == 1;
  }));
  EXPECT_FALSE(voice->isDownloading());
}

TEST_F(VoiceServiceTest, RepliesThatAreNoAudioAreNotPlayed) {
  struct Case {
    const char* name;
    FakeReply reply;
  };
  const Case cases[] = {
      {"json failure", FakeReply::failure(500, "tts down")},
      {"error status", FakeReply::raw(503, "busy", "audio/pcm")},
      {"no type", FakeReply::raw(200, QByteArray(64, 'x'), "")},
  };
  // Qt's warnings while the replies are refused: none, a finished reply is not aborted again.
  const QtWarnings warnings;
  qsizetype requests = 0;
  for (const Case& c : cases) {
    fake.on("POST", ttsPath, c.reply);
    int ended = 0;
    voice->speak(QStringLiteral("读"), QStringLiteral("unknown-voice"), std::nullopt,
                 [&] { ++ended; });
    ++requests;
    ASSERT_TRUE(waitUntil([&] {
      settle();
      return ended == 1;
    })) << c.name;
    EXPECT_EQ(requestsTo(ttsPath).value(requests - 1).json().value("voice"),
              QJsonValue("zh_female_tianmeixiaoyuan_moon_bigtts"))
        << c.name;
    EXPECT_EQ(speaker->scheduledCount(), 0) << c.name;
  }
  EXPECT_FALSE(warnings.text().contains(QStringLiteral("Internal problem")))
      << warnings.text().toStdString();
}

TEST_F(VoiceServiceTest, ANewReadingEndsTheEarlierOneAndDropsItsAudio) {
  const auto gate = newGate();
  fake.on("POST", ttsPath, audio({pcm16({1}, 10), pcm16({1}, 10)}).gatedBy(gate));
  QStringList ended;
  voice->speak(QStringLiteral("一"), std::nullopt, QStringLiteral("a"), [&] { ended.append("a"); });
  ASSERT_TRUE(waitForRequestsTo(ttsPath, 1));
  fake.on("POST", ttsPath, audio({pcm16({2}, 10)}));
  voice->speak(QStringLiteral("二"), std::nullopt, QStringLiteral("b"), [&] { ended.append("b"); });
  gate->open();
  const bool arrived = waitUntil([&] {
    settle();
    return speaker->scheduledCount() >= 1 && ended.size() == 1;
  });
  ASSERT_TRUE(arrived) << ended.join(",").toStdString() << " scheduled "
                       << speaker->scheduledCount() << " requests " << requestsTo(ttsPath).size();
  EXPECT_EQ(ended, QStringList{"a"});
  settle();
  EXPECT_EQ(speaker->allScheduled(), pcm16({2}, 10));
  speaker->playNext();
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return ended.size() == 2;
  }));

  // Stopping with nothing going on logs nothing.
  LogCapture log(QStringLiteral("Voice"));
  voice->stop();
  settle();
  EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(VoiceServiceTest, RecognitionDeliversPartialsAndOneFinalThenCloses) {
  QStringList partials;
  QStringList finals;
  int errors = 0;
  voice->startStream([&](const QString& t) { partials.append(t); },
                     [&](const QString& t) { finals.append(t); }, [&] { ++errors; });
  voice->sendAudioChunk(pcm16({1, 2, 3}));
  voice->sendStreamEnd();
  ASSERT_TRUE(waitForRecognitionSockets(1));
  ASSERT_TRUE(waitUntil([&] { return recognitionSockets().value(0).textFrames.size() == 1; }));
  RecordedWebSocket socket = recognitionSockets().value(0);
  EXPECT_EQ(socket.binaryFrames, QList<QByteArray>{pcm16({1, 2, 3})});
  EXPECT_EQ(socket.textFrames, QStringList{"{\"op\":\"asr_end\"}"});

  const qsizetype index = recognitionIndex(0);
  fake.pushWebSocketFrame(index, R"({"ev":"asr_partial","text":"今天"})");
  fake.pushWebSocketBinaryFrame(index, QByteArray("\xff\xfe", 2));
  fake.pushWebSocketFrame(index, R"(not json)");
  fake.pushWebSocketBinaryFrame(index, QByteArray(R"({"ev":"asr_partial","text":"今天天气"})"));
  fake.pushWebSocketFrame(index, R"({"ev":"asr_final"})");
  fake.pushWebSocketFrame(index, R"({"ev":"error"})");
  ASSERT_TRUE(waitUntil([&] { return finals.size() == 1; }));
  EXPECT_EQ(partials, (QStringList{"今天", "今天天气"}));
  EXPECT_EQ(finals, QStringList{QString()});
  EXPECT_FALSE(voice->isStreamOpen());
  ASSERT_TRUE(waitUntil([&] { return !recognitionSockets().value(0).open; }));
  EXPECT_EQ(errors, 0);
}

TEST_F(VoiceServiceTest, RecognitionFailuresReachTheErrorActionOnce) {
  int errors = 0;
  voice->startStream({}, {}, [&] { ++errors; });
  ASSERT_TRUE(waitForRecognitionSockets(1));
  fake.pushWebSocketFrame(recognitionIndex(0), R"({"ev":"error","text":"x"})");
  ASSERT_TRUE(waitUntil([&] { return errors == 1; }));
  EXPECT_FALSE(voice->isStreamOpen());

  voice->startStream({}, {}, [&] { ++errors; });
  ASSERT_TRUE(waitForRecognitionSockets(2));
  fake.dropWebSocket(recognitionIndex(1));
  ASSERT_TRUE(waitUntil([&] { return errors == 2; }));

  // A base URL that makes no socket address fails at once.
  VoiceService broken({*client, session, *settings, *player, {}, [] { return QString(); }});
  int brokenErrors = 0;
  broken.startStream({}, {}, [&] { ++brokenErrors; });
  EXPECT_EQ(brokenErrors, 1);
}

TEST_F(VoiceServiceTest, AckClipsComeFromTheChosenVoiceElseTheDefaultAndNeverRepeat) {
  writeClip(QStringLiteral("zh_female_tianmeixiaoyuan_moon_bigtts"), "ack_1", pcm16({1}));
  writeClip(QStringLiteral("zh_female_tianmeixiaoyuan_moon_bigtts"), "ack_2", pcm16({2}));
  writeClip(QStringLiteral("zh_female_tianmeixiaoyuan_moon_bigtts"), "ack_3", pcm16({3}));
  writeClip(QStringLiteral("zh_male_beijingxiaoye_moon_bigtts"), "ack_1", pcm16({11}));
  writeClip(QStringLiteral("zh_male_beijingxiaoye_moon_bigtts"), "ack_2", pcm16({12}));
  writeClip(QStringLiteral("zh_male_beijingxiaoye_moon_bigtts"), "ack_3", pcm16({13}));

  settings->setValue(QStringLiteral("voice.speaker"), QString());
  EXPECT_EQ(voice->currentSpeaker(), QStringLiteral("zh_female_tianmeixiaoyuan_moon_bigtts"));
  int last = -1;
  for (int i = 0; i < 20; ++i) {
    voice->playAckClip();
    EXPECT_NE(voice->lastAckIndex(), last);
    last = voice->lastAckIndex();
  }
  settle();
  for (const QByteArray& clip : speaker->scheduled) EXPECT_LE(clip.at(0), 3);

  settings->setValue(QStringLiteral("voice.speaker"),
                     QStringLiteral("zh_male_beijingxiaoye_moon_bigtts"));
  voice->playAckClip();
  settle();
  EXPECT_GE(speaker->scheduled.last().at(0), 11);
  // A voice with no clips of its own borrows the default voice's.
  settings->setValue(QStringLiteral("voice.speaker"),
                     QStringLiteral("zh_male_wennuanahu_moon_bigtts"));
  voice->playAckClip();
  settle();
  EXPECT_LE(speaker->scheduled.last().at(0), 3);
}

}  // namespace
