#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class ComposerInputAssist;
class ComposerModelChoice;
class ComposerSkills;
class ConversationService;
class QDialog;
class QMenu;
class QToolButton;
class SkillPickerView;

// The row under the input box: the skill picker, the model picker with deep thinking, and
// input assist. The pickers open as a sheet and a popup over the composer.
class ComposerToolRow : public QWidget {
  Q_OBJECT

 public:
  struct Parts {
    ComposerSkills& skills;
    ComposerModelChoice& models;
    ComposerInputAssist& assist;
    ConversationService& conversations;
    // Whether an expert agent is active (the follow-default row's wording).
    std::function<bool()> agentActive;
  };

  explicit ComposerToolRow(Parts parts, QWidget* parent = nullptr);

  QToolButton* skillButton() const { return skill_; }
  QToolButton* modelButton() const { return model_; }
  QToolButton* assistButton() const { return assist_; }
  // The open skill picker sheet, none while closed.
  SkillPickerView* skillPicker() const;

 private:
  void syncSkillSheet();
  void syncModelButton();
  void syncAssistButton();
  void openModelPicker();

  Parts parts_;
  QToolButton* skill_ = nullptr;
  QToolButton* model_ = nullptr;
  QToolButton* assist_ = nullptr;
  QPointer<QDialog> sheet_;
};
