#pragma once

#include "chat/composer/ComposerChrome.h"
#include "ui/KitSymbolButton.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppState;
class ComposerInputAssist;
class ComposerModel;
class ComposerModelChoice;
class ComposerSkills;
class ConversationService;
class KitButton;
class KitPopover;
class QDialog;
class QHBoxLayout;
class SkillPickerView;
class ThemeManager;
class WebSocketChatService;

// The model picker's capsule: a dot in the theme colour, the model's name and a chevron.
class ModelPickerButton : public QAbstractButton {
  Q_OBJECT

 public:
  ModelPickerButton(ThemeManager& theme, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
};

// The row of controls under the composer's editor, left to right: the attachment button with
// its popover, the cloud-PC chip's slot, a flexible space, input assist, the model picker,
// the voice-mode button and the send button (a stop button while a turn runs, an inert mark
// while there is nothing to send).
class ComposerToolRow : public QWidget {
  Q_OBJECT

 public:
  struct Parts {
    ComposerModel& composer;
    ComposerSkills& skills;
    ComposerModelChoice& models;
    ComposerInputAssist& assist;
    ConversationService& conversations;
    WebSocketChatService& engine;
    AppState& state;
    ThemeManager& theme;
    // Whether an expert agent is active (the follow-default row's wording).
    std::function<bool()> agentActive;
  };
  // Builds the attachment popover's content each time it opens; `close` closes the popover.
  using MenuContent = std::function<QWidget*(const std::function<void()>& close)>;

  explicit ComposerToolRow(Parts parts, QWidget* parent = nullptr);

  // Hooks for the areas around the composer.
  // Replaces the popover's content (by default: files and a skill for this message).
  void setAttachmentMenuContent(MenuContent content);
  // Hands the "+" button's clicks to a menu of another area, which opens it by the button.
  void setAttachmentMenuOpener(std::function<void(QWidget* button)> open);
  // The cloud-PC chip, placed after the attachment button; its owner shows and hides it.
  void setCloudPCChip(QWidget* chip);
  // Voice mode: the microphone button shows once an action is given.
  void setVoiceModeAction(std::function<void()> enterVoiceMode);
  // The send rule's page test (a session bound to a web page the agent cannot drive).
  void setPageUnsupported(std::function<bool()> unsupported);
  bool pageUnsupported() const { return pageUnsupported_ && pageUnsupported_(); }
  // Evaluates the send control again (the page test's inputs changed).
  void refresh();

  QAbstractButton* attachmentButton() const { return attachment_; }
  QAbstractButton* assistButton() const { return assist_; }
  QAbstractButton* modelButton() const { return model_; }
  QAbstractButton* voiceButton() const { return voice_; }
  QAbstractButton* sendButton() const { return send_; }
  ComposerChrome::SendControl sendControl() const { return sendControl_; }
  bool canSend() const;
  // The open attachment popover, none while closed.
  KitPopover* attachmentMenu() const;
  // The open model picker, none while closed.
  KitPopover* modelPicker() const;
  // The open skill picker sheet, none while closed.
  SkillPickerView* skillPicker() const;

 private:
  QWidget* defaultMenuContent(const std::function<void()>& close);
  void toggleAttachmentMenu();
  void syncSkillSheet();
  void syncModelButton();
  void syncAssistButton();
  void syncSendControl();
  void openModelPicker();
  void noteCloseUnder(QAbstractButton* button);
  // Runs `step` once the popover has gone.
  void closeMenuThen(std::function<void()> step);

  Parts parts_;
  QHBoxLayout* row_ = nullptr;
  KitSymbolButton* attachment_ = nullptr;
  QWidget* chipSlot_ = nullptr;
  KitSymbolButton* assist_ = nullptr;
  ModelPickerButton* model_ = nullptr;
  KitSymbolButton* voice_ = nullptr;
  KitSymbolButton* send_ = nullptr;
  std::function<void(QWidget*)> menuOpener_;
  MenuContent menuContent_;
  std::function<void()> enterVoiceMode_;
  std::function<bool()> pageUnsupported_;
  ComposerChrome::SendControl sendControl_ = ComposerChrome::SendControl::inert;
  QPointer<KitPopover> menu_;
  QPointer<KitPopover> picker_;
  QAbstractButton* swallowClickOf_ = nullptr;
  QPointer<QDialog> sheet_;
};
