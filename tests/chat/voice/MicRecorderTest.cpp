#include "chat/voice/MicRecorder.h"

#include "FakeAudioDevices.h"

#include <QCoreApplication>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

class MicRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<FakeCaptureDevice>();
    device = owned.get();
    recorder = std::make_unique<MicRecorder>(std::move(owned));
    recorder->setOnChunk([this](const QByteArray& chunk) { chunks.append(chunk); });
    recorder->setOnLevel([this](float level) { levels.append(level); });
    recorder->setOnSilenceAutoStop([this] { ++silenceStops; });
  }

  static void settle() { QCoreApplication::sendPostedEvents(); }

  FakeCaptureDevice* device = nullptr;
  std::unique_ptr<MicRecorder> recorder;
  QList<QByteArray> chunks;
  QList<float> levels;
  int silenceStops = 0;
};

QByteArray floatStereo(int frames, float value) {
  QByteArray out;
  for (int i = 0; i < frames * 2; ++i) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
  }
  return out;
}

TEST_F(MicRecorderTest, StartTwiceKeepsTheAudioAndStopHandsItOutOnce) {
  EXPECT_TRUE(recorder->stop().isEmpty());
  ASSERT_TRUE(recorder->start());
  device->deliver(pcm16({1000, -1000}, 50));
  EXPECT_TRUE(recorder->start());
  EXPECT_EQ(device->starts, 1);
  device->deliver(pcm16({1000, -1000}, 50));
  const QByteArray audio = recorder->stop();
  EXPECT_EQ(audio.size(), 400);
  EXPECT_FALSE(device->capturing());
  EXPECT_TRUE(recorder->stop().isEmpty());
  // A new start discards nothing that was handed out, and starts empty.
  ASSERT_TRUE(recorder->start());
  device->deliver(pcm16({7}));
  EXPECT_EQ(recorder->stop(), pcm16({7}));
}

TEST_F(MicRecorderTest, ConvertsAnyDeviceFormatToMono16kChunks) {
  device->deviceFormat = {48000, 2, AudioBufferFormat::Sample::float32};
  ASSERT_TRUE(recorder->start());
  device->deliver(floatStereo(2048, -1.0f));
  ASSERT_EQ(chunks.size(), 1);
  EXPECT_EQ(chunks[0].size() / 2, 683);
  EXPECT_EQ(qFromLittleEndian<qint16>(chunks[0].constData()), -32768);
  settle();
  ASSERT_EQ(levels.size(), 1);
  EXPECT_FLOAT_EQ(levels[0], 1.0f);
  // The converter keeps its place: two halves give what one whole buffer gives.
  device->deliver(floatStereo(1024, 0.5f));
  device->deliver(floatStereo(1024, 0.5f));
  EXPECT_EQ(chunks[1].size() / 2 + chunks[2].size() / 2, 683);
  EXPECT_EQ(recorder->stop().size(), (683 * 2) * 2);
}

TEST_F(MicRecorderTest, SilenceRuleFiresAfterItsTimeAndRestartsOnSound) {
  const QByteArray silent = pcm16({0}, 1600);  // 0.1 s
  const QByteArray loud = pcm16({8000}, 1600);
  recorder->setSilenceAutoStopSeconds(1.0);
  ASSERT_TRUE(recorder->start());
  for (int i = 0; i < 9; ++i) device->deliver(silent);
  device->deliver(loud);
  for (int i = 0; i < 9; ++i) device->deliver(silent);
  settle();
  EXPECT_EQ(silenceStops, 0);
  device->deliver(silent);
  settle();
  EXPECT_EQ(silenceStops, 1);
  recorder->stop();

  recorder->setSilenceAutoStopSeconds(0);
  ASSERT_TRUE(recorder->start());
  for (int i = 0; i < 30; ++i) device->deliver(silent);
  settle();
  EXPECT_EQ(silenceStops, 1);
}

TEST_F(MicRecorderTest, NoUsableDeviceNeverStartsOrCallsBack) {
  device->deviceFormat.sampleRate = 0;
  EXPECT_FALSE(recorder->start());
  EXPECT_FALSE(recorder->isRunning());
  device->deviceFormat.sampleRate = 16000;
  device->startSucceeds = false;
  EXPECT_FALSE(recorder->start());
  device->deliver(pcm16({500}, 100));
  settle();
  EXPECT_TRUE(chunks.isEmpty());
  EXPECT_TRUE(levels.isEmpty());
}

}  // namespace
