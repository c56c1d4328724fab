#include "chat/voice/PCMPlayer.h"

#include "FakeAudioDevices.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class PCMPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player = std::make_unique<PCMPlayer>(
        [log = log] { return std::make_unique<FakePlaybackDevice>(log); });
    player->setOnFinished([this] { ++finished; });
  }

  // Lets the player's thread catch up, then delivers what it posted to the main thread.
  void settle() {
    player->flush();
    QCoreApplication::sendPostedEvents();
  }
  void playNext() {
    ASSERT_TRUE(log->playNext());
    settle();
  }

  std::shared_ptr<FakePlaybackLog> log = std::make_shared<FakePlaybackLog>();
  std::unique_ptr<PCMPlayer> player;
  int finished = 0;
};

TEST_F(PCMPlayerTest, OddBytesWaitForTheirPartner) {
  player->enqueue(QByteArray("\x01\x02\x03", 3));
  player->enqueue(QByteArray("\x04", 1));
  settle();
  ASSERT_EQ(log->scheduledCount(), 2);
  EXPECT_EQ(log->scheduled[0], QByteArray("\x01\x02", 2));
  EXPECT_EQ(log->scheduled[1], QByteArray("\x03\x04", 2));
}

TEST_F(PCMPlayerTest, EmptyChunkStartsNothing) {
  player->enqueue({});
  settle();
  EXPECT_EQ(log->starts, 0);
  EXPECT_FALSE(player->playing());
  EXPECT_FALSE(player->hasPendingAudio());
}

TEST_F(PCMPlayerTest, FinishedRunsOnceTheLastScheduledBufferPlayed) {
  player->enqueue(pcm16({1}, 2400));
  player->enqueue(pcm16({2}, 2400));
  EXPECT_TRUE(player->hasPendingAudio());
  settle();
  EXPECT_TRUE(player->playing());
  playNext();
  EXPECT_EQ(finished, 0);
  playNext();
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(player->playing());
  EXPECT_FALSE(player->hasPendingAudio());
  // A later chunk plays and finishes again.
  player->enqueue(pcm16({3}, 10));
  settle();
  playNext();
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(log->starts, 1);
}

TEST_F(PCMPlayerTest, StopForgetsEverythingAndTheNextChunkStartsAgain) {
  player->stop();
  settle();
  EXPECT_EQ(log->stops, 0);

  player->enqueue(QByteArray("\x01\x02\x03", 3));
  player->enqueue(pcm16({5}, 100));
  settle();
  const std::function<void()> late = log->waiting.value(0);
  player->stop();
  settle();
  EXPECT_FALSE(player->playing());
  EXPECT_FALSE(player->hasPendingAudio());
  // A played report of a buffer from before the stop counts for nothing.
  late();
  settle();
  EXPECT_EQ(finished, 0);

  player->enqueue(QByteArray("\x09\x0a", 2));
  settle();
  EXPECT_EQ(log->starts, 2);
  EXPECT_EQ(log->scheduled.last(), QByteArray("\x09\x0a", 2));  // the kept odd byte is gone
  playNext();
  EXPECT_EQ(finished, 1);
}

TEST_F(PCMPlayerTest, ChunksAreDroppedWhileTheOutputCannotStart) {
  log->startSucceeds = false;
  player->enqueue(pcm16({1}, 10));
  settle();
  EXPECT_EQ(log->scheduledCount(), 0);
  EXPECT_FALSE(player->hasPendingAudio());
  log->startSucceeds = true;
  player->enqueue(pcm16({1}, 10));
  settle();
  EXPECT_EQ(log->scheduledCount(), 1);
}

}  // namespace
