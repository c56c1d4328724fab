#include "app/ChatColumnView.h"

#include "app/ViewPlaceholder.h"
#include "chat/composer/ChatComposerView.h"
#include "chat/voice/VoiceBarView.h"
#include "chat/voice/VoiceModeController.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

ChatColumnView::ChatColumnView(ComposerModel& composer, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), composer_(new ChatComposerView(composer, theme, this)) {
  setObjectName(QStringLiteral("ChatPanelView"));
  auto* column = new QVBoxLayout(this);
  column_ = column;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  messageList_ = new ViewPlaceholder(QStringLiteral("ChatMessagesScrollView"), QString(), this);
  column->addWidget(messageList_, 1);
  // The foot: the "/" and "@" lists, the input row (composer or voice bar, and the voice-mode
  // button), then the composer's tools.
  foot_ = new QVBoxLayout;
  foot_->setContentsMargins(16, 8, 16, 16);
  inputRow_ = new QHBoxLayout;
  inputRow_->setContentsMargins(0, 0, 0, 0);
  inputRow_->addWidget(composer_, 1);
  foot_->addLayout(inputRow_);
  column->addLayout(foot_);
}

void ChatColumnView::setMessageList(QWidget* list) {
  list->setParent(this);
  column_->replaceWidget(messageList_, list);
  delete messageList_;
  messageList_ = list;
  column_->setStretchFactor(list, 1);
}

void ChatColumnView::setComposerLists(QWidget* lists) {
  lists->setParent(this);
  foot_->insertWidget(0, lists);
}

void ChatColumnView::setComposerTools(QWidget* tools) {
  tools->setParent(this);
  foot_->addWidget(tools);
}

void ChatColumnView::attachVoice(VoiceModeController& voice, ThemeManager& theme,
                                 std::function<void(const QString&)> sendTranscript) {
  if (voice_) return;
  voice_ = &voice;
  auto* button = new QToolButton(this);
  button->setAutoRaise(true);
  button->setFixedSize(28, 28);
  button->setIcon(
      Icons::icon(QStringLiteral("mic"), palette().color(QPalette::PlaceholderText), 15));
  button->setToolTip(QStringLiteral("语音模式"));
  connect(button, &QToolButton::clicked, this, [this] {
    if (voice_) voice_->enterVoiceMode();
  });
  voiceModeButton_ = button;
  voiceBar_ = new VoiceBarView(voice, theme, std::move(sendTranscript), this);
  inputRow_->addWidget(voiceBar_, 1);
  inputRow_->addWidget(button, 0, Qt::AlignBottom);
  connect(&voice, &VoiceModeController::modeChanged, this, &ChatColumnView::syncVoiceMode);
  syncVoiceMode();
}

void ChatColumnView::syncVoiceMode() {
  const bool voiceOn = voice_->mode() == VoiceModeController::Mode::voice;
  composer_->setVisible(!voiceOn);
  voiceModeButton_->setVisible(!voiceOn);
  voiceBar_->setVisible(voiceOn);
}
