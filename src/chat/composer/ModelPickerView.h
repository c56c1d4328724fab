#pragma once

#include <QWidget>

class ComposerModelChoice;
class ConversationService;
class QCheckBox;
class QListWidget;

// The model picker's content: the follow-default row, one row per offered model with a check
// on the one in effect, and the deep-thinking switch. A row click picks that model.
class ModelPickerView : public QWidget {
  Q_OBJECT

 public:
  ModelPickerView(ComposerModelChoice& choice, ConversationService& conversations, bool agentActive,
                  QWidget* parent = nullptr);

  QListWidget* list() const { return list_; }
  QCheckBox* thinkingSwitch() const { return thinking_; }

 Q_SIGNALS:
  // A row was picked: the popover closes.
  void picked();

 private:
  void refresh();

  ComposerModelChoice& choice_;
  ConversationService& conversations_;
  bool agentActive_;
  QListWidget* list_ = nullptr;
  QCheckBox* thinking_ = nullptr;
};
