#pragma once

#include <QWidget>

#include <functional>

class ChatComposerView;
class QAbstractButton;
class QHBoxLayout;
class VoiceBarView;
class VoiceModeController;
class ComposerModel;
class QVBoxLayout;
class ThemeManager;

// The main window's chat column: the message list above the composer. The composer's state is the
// app's ComposerModel, so rebuilding the column loses nothing.
class ChatColumnView : public QWidget {
  Q_OBJECT

 public:
  ChatColumnView(ComposerModel& composer, ThemeManager& theme, QWidget* parent = nullptr);

  ChatComposerView* composer() const { return composer_; }
  // The message list, in place of the placeholder that stands there until it is set.
  void setMessageList(QWidget* list);
  QWidget* messageList() const { return messageList_; }
  // The "/" and "@" lists, placed just above the input box.
  void setComposerLists(QWidget* lists);
  // The skill, model and input-assist buttons, under the input box.
  void setComposerTools(QWidget* tools);

  // Voice mode: a button that enters it beside the composer, and the voice bar that takes the
  // composer's place while it is on; dictated turns go to `sendTranscript`.
  void attachVoice(VoiceModeController& voice, ThemeManager& theme,
                   std::function<void(const QString&)> sendTranscript);
  VoiceBarView* voiceBar() const { return voiceBar_; }
  QAbstractButton* voiceModeButton() const { return voiceModeButton_; }

 private:
  void syncVoiceMode();

  ChatComposerView* composer_;
  QVBoxLayout* column_ = nullptr;
  QWidget* messageList_ = nullptr;
  QVBoxLayout* foot_ = nullptr;
  QHBoxLayout* inputRow_ = nullptr;
  VoiceModeController* voice_ = nullptr;
  VoiceBarView* voiceBar_ = nullptr;
  QAbstractButton* voiceModeButton_ = nullptr;
};
