#include "chat/voice/VoiceRules.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace VoiceRules;

namespace {

QByteArray samples(std::initializer_list<qint16> values, int repeat = 1) {
  QByteArray out;
  for (int r = 0; r < repeat; ++r)
    for (qint16 v : values) {
      char bytes[2];
      qToLittleEndian(v, bytes);
      out.append(bytes, 2);
    }
  return out;
}

}  // namespace

TEST(VoiceRulesTest, SpaceKeyVerdictTakesTheFirstMatchingRow) {
  using A = SpaceKeyAction;
  using S = RecordingState;
  struct Row {
    const char* name;
    SpaceKeyEvent event;
    A verdict;
  };
  const Row rows[] = {
      {"text mode", {Mode::text, true, true, false, false, false, S::idle}, A::passThrough},
      {"other key", {Mode::voice, false, true, false, false, false, S::idle}, A::passThrough},
      {"typing in a text view",
       {Mode::voice, true, true, false, true, true, S::recording},
       A::passThrough},
      {"auto-repeat", {Mode::voice, true, true, true, false, true, S::idle}, A::swallow},
      {"down while reading",
       {Mode::voice, true, true, false, false, true, S::recording},
       A::stopSpeaking},
      {"down while recording",
       {Mode::voice, true, true, false, false, false, S::recording},
       A::swallow},
      {"down while transcribing",
       {Mode::voice, true, true, false, false, false, S::transcribing},
       A::swallow},
      {"down when idle", {Mode::voice, true, true, false, false, false, S::idle}, A::startPTT},
      {"up while recording",
       {Mode::voice, true, false, false, false, false, S::recording},
       A::endPTT},
      {"up while recording and reading",
       {Mode::voice, true, false, false, false, true, S::recording},
       A::endPTT},
      {"up when idle", {Mode::voice, true, false, false, false, false, S::idle}, A::swallow},
      {"up while transcribing",
       {Mode::voice, true, false, false, false, false, S::transcribing},
       A::swallow},
  };
  for (const Row& row : rows) EXPECT_EQ(spaceKeyVerdict(row.event), row.verdict) << row.name;
}

TEST(VoiceRulesTest, SmallTalkIgnoresPunctuationAndCase) {
  const std::pair<const char*, bool> cases[] = {
      {"你好", true},   {"你好！", true},   {"  谢谢。 ", true}, {"HELLO", true},
      {"Ok!", true},    {"～嗯嗯～", true}, {"你好吗", false},   {"帮我写周报", false},
      {"你 好", false}, {"", false},        {"再见，", true},    {"hi there", false},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(isSmallTalk(QString::fromUtf8(text)), expected) << text;
}

TEST(VoiceRulesTest, ChunkLevelFollowsTheRmsAndClamps) {
  const ChunkLevel full = chunkLevel(samples({-32768}, 8));
  EXPECT_DOUBLE_EQ(full.rms, 1.0);
  EXPECT_FLOAT_EQ(full.level, 1.0f);
  EXPECT_FALSE(full.silent);

  const ChunkLevel fifth = chunkLevel(samples({qint16(0.2 * 32768)}, 8));
  EXPECT_NEAR(fifth.level, 0.8, 1e-3);
  EXPECT_FLOAT_EQ(chunkLevel(samples({qint16(0.3 * 32768)}, 8)).level, 1.0f);

  // rms 0.012 is sound, just below it is silence.
  EXPECT_FALSE(chunkLevel(samples({394}, 8)).silent);  // 394 / 32768 = 0.01202
  EXPECT_TRUE(chunkLevel(samples({390}, 8)).silent);   // 0.01190
  EXPECT_TRUE(chunkLevel({}).silent);
}

TEST(VoiceRulesTest, VoiceIdsOutsideTheCatalogueFallBackToTheDefault) {
  EXPECT_EQ(voiceCatalogue().size(), 10);
  EXPECT_EQ(defaultVoiceId(), "zh_female_tianmeixiaoyuan_moon_bigtts");
  EXPECT_EQ(resolvedVoiceId("zh_male_wennuanahu_moon_bigtts"), "zh_male_wennuanahu_moon_bigtts");
  EXPECT_EQ(resolvedVoiceId(""), defaultVoiceId());
  EXPECT_EQ(resolvedVoiceId("../../etc/passwd"), defaultVoiceId());
  EXPECT_EQ(resolvedVoiceId("someone_else"), defaultVoiceId());
}

TEST(VoiceRulesTest, RecognitionSocketURLKeepsTheBasePath) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.velto.test", "wss://api.velto.test/api/native/voice/stream"},
      {"http://127.0.0.1:8080/v1", "ws://127.0.0.1:8080/v1/api/native/voice/stream"},
      {"", nullptr},
      {"ftp://host", nullptr},
      {"not a url", nullptr},
  };
  for (const auto& [base, expected] : cases) {
    const std::optional<QUrl> url = recognitionSocketURL(QString::fromUtf8(base));
    if (!expected) {
      EXPECT_FALSE(url) << base;
    } else {
      ASSERT_TRUE(url) << base;
      EXPECT_EQ(url->toString(), expected);
    }
  }
}

TEST(VoiceRulesTest, MeterBarHeights) {
  const double still[] = {7.3, 10, 8.5, 10, 7.6};
  const double loud[] = {12.9, 21, 16.5, 21, 13.8};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(meterBarHeight(i, 0.5f, false), still[i], 1e-9) << i;
    EXPECT_NEAR(meterBarHeight(i, 1.0f, true), loud[i], 1e-9) << i;
    EXPECT_DOUBLE_EQ(meterBarHeight(i, 0.0f, true), 3.0) << i;
  }
  EXPECT_DOUBLE_EQ(meterBarHeight(6, 1.0f, true), meterBarHeight(1, 1.0f, true));
}
