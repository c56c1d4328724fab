#include "VoiceTestBed.h"

#include "chat/voice/VoiceBarView.h"
#include "ui/KitSymbolButton.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

using Controls = VoiceBarView::Controls;
using RecordingState = VoiceModeController::RecordingState;

class VoiceBarViewTest : public VoiceTestBed {
 protected:
  void SetUp() override {
    VoiceTestBed::SetUp();
    ThemeManager::shared().setThemeMode(ThemeMode::light);
    controller->enterVoiceMode();
  }
};

TEST_F(VoiceBarViewTest, RendersEachStateFromTheController) {
  QStringList sent;
  VoiceBarView bar(*controller, ThemeManager::shared(),
                   [&](const QString& text) { sent.append(text); });
  bar.resize(640, 56);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));

  EXPECT_EQ(bar.shownControls(), Controls::microphone);
  EXPECT_TRUE(bar.micButton()->isVisible());
  EXPECT_FALSE(bar.stopButton()->isVisible());
  EXPECT_EQ(bar.exitButton()->toolTip(), QStringLiteral("退出语音模式"));

  // The microphone button starts a recording that silence ends.
  QTest::mouseClick(bar.micButton(), Qt::LeftButton);
  ASSERT_EQ(controller->recordingState(), RecordingState::recording);
  EXPECT_EQ(bar.shownControls(), Controls::listening);
  EXPECT_TRUE(bar.listeningButton()->isVisible());
  EXPECT_EQ(bar.transcriptLabel()->text(), QStringLiteral("聆听中 · 点击结束"));
  EXPECT_EQ(bar.liveMeter()->barHeights(), (QList<double>{3, 3, 3, 3, 3}));
  controller->setMicLevel(1.0f);
  const QList<double> loud = bar.liveMeter()->barHeights();
  EXPECT_NEAR(loud[0], 12.9, 1e-9);
  EXPECT_NEAR(loud[2], 16.5, 1e-9);
  controller->setLiveTranscript(QStringLiteral("帮我查一下"));
  EXPECT_EQ(bar.transcriptLabel()->text(), QStringLiteral("帮我查一下"));
  EXPECT_FALSE(bar.grab().isNull());

  // A click on the listening indicator ends the recording.
  clock.advanceMSecs(1000);
  QTest::mouseClick(bar.listeningButton(), Qt::LeftButton);
  EXPECT_EQ(controller->recordingState(), RecordingState::transcribing);
  EXPECT_EQ(bar.shownControls(), Controls::transcribing);
  EXPECT_FALSE(bar.micButton()->isVisible());

  // A reply read aloud meanwhile shows the stop button, whatever the state.
  controller->setPlayingMessageId(QStringLiteral("m-1"));
  EXPECT_TRUE(bar.stopButton()->isVisible());
  controller->finishTranscript(QStringLiteral("帮我查一下"));
  EXPECT_EQ(sent, QStringList{QStringLiteral("帮我查一下")});
  EXPECT_EQ(bar.shownControls(), Controls::readingAloud);
  const QList<double> still = bar.stillMeter()->barHeights();
  EXPECT_NEAR(still[0], 7.3, 1e-9);
  EXPECT_NEAR(still[4], 7.6, 1e-9);
  QTest::mouseClick(bar.stopButton(), Qt::LeftButton);
  EXPECT_FALSE(controller->playingMessageId());
  EXPECT_EQ(bar.shownControls(), Controls::microphone);

  QTest::mouseClick(bar.exitButton(), Qt::LeftButton);
  EXPECT_EQ(controller->mode(), VoiceModeController::Mode::text);
}

TEST_F(VoiceBarViewTest, TheSpaceKeyTalksOnlyWhileTheBarIsShownAndNoFieldHasFocus) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit(&window);
  layout->addWidget(field);
  auto* bar = new VoiceBarView(*controller, ThemeManager::shared(), {}, &window);
  layout->addWidget(bar);
  window.resize(640, 120);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_TRUE(bar->isListeningToSpaceKey());

  field->setFocus();
  QTest::keyClick(window.windowHandle(), Qt::Key_Space);
  EXPECT_EQ(field->text(), QStringLiteral(" "));
  EXPECT_EQ(controller->recordingState(), RecordingState::idle);

  bar->exitButton()->setFocus();
  QTest::keyPress(window.windowHandle(), Qt::Key_Space);
  EXPECT_EQ(controller->recordingState(), RecordingState::recording);
  clock.advanceMSecs(800);
  QTest::keyRelease(window.windowHandle(), Qt::Key_Space);
  EXPECT_EQ(controller->recordingState(), RecordingState::transcribing);
  // The exit button never saw the key: no click.
  EXPECT_EQ(controller->mode(), VoiceModeController::Mode::voice);

  bar->hide();
  EXPECT_FALSE(bar->isListeningToSpaceKey());
}

TEST_F(VoiceBarViewTest, ALongTranscriptKeepsItsNewestWords) {
  const QFont font = QApplication::font();
  QString text;
  for (int i = 0; i < 60; ++i) text += QStringLiteral("词%1 ").arg(i);
  const QString shown = VoiceBarView::headElided(text, font, 200);
  EXPECT_TRUE(shown.startsWith(QStringLiteral("…")));
  EXPECT_TRUE(shown.endsWith(QStringLiteral("词59 ")));
  EXPECT_LT(shown.size(), text.size());
  EXPECT_EQ(VoiceBarView::headElided(QStringLiteral("短"), font, 200), QStringLiteral("短"));
}

}  // namespace
