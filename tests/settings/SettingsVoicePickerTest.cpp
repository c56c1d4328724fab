// The voice reading picker over the real voice service against the fake service: the header's
// name, the delayed hover sample, choosing, and what ends a sample.
#include "SettingsViewKit.h"

#include "chat/voice/VoiceRules.h"
#include "settings/native/VoiceReadingPicker.h"
#include "ui/ThemeMode.h"

#include <QLabel>

namespace {

TEST(SettingsVoiceLabel, TheHeaderNamesTheChosenVoiceOrTheDefault) {
  const QList<VoiceRules::VoiceOption>& voices = VoiceRules::voiceCatalogue();
  ASSERT_EQ(voices.size(), 10);
  EXPECT_EQ(VoiceReadingPicker::currentLabel(VoiceRules::defaultVoiceId()),
            QStringLiteral("甜美小源（女）"));
  EXPECT_EQ(VoiceReadingPicker::currentLabel(voices.at(3).id), voices.at(3).name);
  EXPECT_EQ(VoiceReadingPicker::currentLabel(QStringLiteral("no_such_voice")),
            QStringLiteral("默认音色"));
  EXPECT_EQ(VoiceReadingPicker::currentLabel(voices.at(3).id.toUpper()),
            QStringLiteral("默认音色"));
}

class SettingsVoicePickerTest : public SettingsTestBed {
 protected:
  void SetUp() override {
    SettingsTestBed::SetUp();
    // Samples stay in flight until the test ends them.
    fake.on("POST", "/api/native/voice/tts",
            FakeReply::stream({QByteArray(64, '\0')}, "audio/pcm").gatedBy(gate));
    picker = std::make_unique<VoiceReadingPicker>(VoiceReadingPicker::Environment{
        .voice = *voice, .defaults = *settings, .theme = ThemeManager::shared()});
    picker->resize(420, 520);
    picker->show();
  }
  void TearDown() override {
    picker.reset();
    gate->release(100);
    SettingsTestBed::TearDown();
  }

  QStringList sampledVoices() const {
    QStringList voices;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == "/api/native/voice/tts") voices << request.json().value("voice").toString();
    return voices;
  }

  std::shared_ptr<StreamGate> gate = std::make_shared<StreamGate>();
  std::unique_ptr<VoiceReadingPicker> picker;
};

TEST_F(SettingsVoicePickerTest, OnlyARestingPointerPlaysAndAReplacedSampleKeepsTheNewMarker) {
  const QList<VoiceRules::VoiceOption>& voices = VoiceRules::voiceCatalogue();
  const QString a = voices.at(1).id;
  const QString b = voices.at(2).id;
  EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("voiceLabel"))->text(),
            QStringLiteral("甜美小源（女）"));
  picker->toggleExpanded();
  ASSERT_TRUE(picker->isExpanded());

  // Passing over A on the way to B plays only B, after B's own delay.
  picker->scheduleHoverPreview(a);
  picker->scheduleHoverPreview(b);
  ASSERT_TRUE(waitUntil([&] { return picker->previewingId() == b; }));
  ASSERT_TRUE(waitUntil([&] { return sampledVoices().size() == 1; }));
  EXPECT_EQ(sampledVoices(), QStringList{b});
  // Leaving a row before the delay plays nothing.
  picker->scheduleHoverPreview(a);
  picker->cancelHoverPreview();
  // The picker times its own hover delay: only waiting it out shows nothing plays.
  QTest::qWait(2 * int(VoiceReadingPicker::hoverDelay.count()));
  EXPECT_EQ(picker->previewingId(), b);

  // Choosing stores the voice and plays it at once; the end of B leaves A's marker.
  picker->choose(a);
  EXPECT_EQ(settings->value(QStringLiteral("voice.speaker")).toString(), a);
  EXPECT_EQ(picker->previewingId(), a);
  EXPECT_EQ(picker->findChild<QLabel*>(QStringLiteral("voiceLabel"))->text(), voices.at(1).name);
  ASSERT_TRUE(waitUntil([&] { return sampledVoices().size() == 2; }));
  EXPECT_EQ(sampledVoices().last(), a);
  QApplication::processEvents();
  EXPECT_EQ(picker->previewingId(), a);
  for (bool dark : {false, true}) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
    SettingsViewKit::shoot(*picker, dark ? QStringLiteral("settings-voice-picker-dark")
                                         : QStringLiteral("settings-voice-picker-light"));
  }
  ThemeManager::shared().setThemeMode(ThemeMode::light);
  ThemeManager::shared().updateTheme();

  // Closing the list silences the sample at once.
  picker->toggleExpanded();
  EXPECT_EQ(picker->previewingId(), std::nullopt);
  EXPECT_FALSE(voice->isDownloading());
}

}  // namespace
