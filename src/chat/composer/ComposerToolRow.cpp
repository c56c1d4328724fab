#include "chat/composer/ComposerToolRow.h"

#include "chat/composer/ComposerInputAssist.h"
#include "chat/composer/ComposerModelChoice.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/ModelPickerView.h"
#include "chat/composer/SkillPickerView.h"
#include "chat/sessions/ConversationService.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

ComposerToolRow::ComposerToolRow(Parts parts, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 4, 4, 0);
  row->setSpacing(6);
  skill_ = new QToolButton(this);
  skill_->setText(QStringLiteral("技能"));
  skill_->setAutoRaise(true);
  model_ = new QToolButton(this);
  model_->setAutoRaise(true);
  assist_ = new QToolButton(this);
  assist_->setText(QStringLiteral("✨"));
  assist_->setToolTip(QStringLiteral("补全或优化输入"));
  assist_->setAutoRaise(true);
  row->addWidget(skill_);
  row->addWidget(model_);
  row->addStretch();
  row->addWidget(assist_);

  connect(skill_, &QToolButton::clicked, &parts_.skills, &ComposerSkills::openPicker);
  connect(model_, &QToolButton::clicked, this, &ComposerToolRow::openModelPicker);
  connect(assist_, &QToolButton::clicked, &parts_.assist, &ComposerInputAssist::run);
  connect(&parts_.skills, &ComposerSkills::pickerChanged, this, &ComposerToolRow::syncSkillSheet);
  connect(&parts_.models, &ComposerModelChoice::changed, this, &ComposerToolRow::syncModelButton);
  connect(&parts_.assist, &ComposerInputAssist::changed, this, &ComposerToolRow::syncAssistButton);
  syncModelButton();
  syncAssistButton();
}

SkillPickerView* ComposerToolRow::skillPicker() const {
  return sheet_ ? sheet_->findChild<SkillPickerView*>() : nullptr;
}

void ComposerToolRow::syncSkillSheet() {
  if (parts_.skills.pickerShown() && !sheet_) {
    sheet_ = new QDialog(window());
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SkillPickerView(parts_.skills, sheet_));
    // The sheet's own dismissal closes the picker too.
    connect(sheet_, &QDialog::finished, &parts_.skills, [this] {
      if (parts_.skills.pickerShown()) parts_.skills.closePicker();
    });
    sheet_->open();
  } else if (!parts_.skills.pickerShown() && sheet_) {
    sheet_->close();
  }
}

void ComposerToolRow::syncModelButton() {
  model_->setText(parts_.models.buttonText());
  // Only offered once the service has listed its models.
  model_->setVisible(!parts_.conversations.selectableModels().isEmpty());
}

void ComposerToolRow::syncAssistButton() {
  assist_->setEnabled(!parts_.assist.loading());
}

void ComposerToolRow::openModelPicker() {
  parts_.conversations.loadModels();
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  auto* view = new ModelPickerView(parts_.models, parts_.conversations,
                                   parts_.agentActive && parts_.agentActive(), menu);
  view->setMinimumSize(260, 220);
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(view);
  menu->addAction(action);
  connect(view, &ModelPickerView::picked, menu, &QMenu::close);
  menu->popup(model_->mapToGlobal(QPoint(0, model_->height())));
}
