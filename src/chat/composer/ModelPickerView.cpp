#include "chat/composer/ModelPickerView.h"

#include "chat/composer/ComposerModelChoice.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SelectableModel.h"

#include <QCheckBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
constexpr int kModelIdRole = Qt::UserRole;
}

ModelPickerView::ModelPickerView(ComposerModelChoice& choice, ConversationService& conversations,
                                 bool agentActive, QWidget* parent)
    : QWidget(parent), choice_(choice), conversations_(conversations), agentActive_(agentActive) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 6, 6, 6);
  list_ = new QListWidget(this);
  list_->setFrameShape(QFrame::NoFrame);
  thinking_ = new QCheckBox(QStringLiteral("深度思考"), this);
  column->addWidget(list_, 1);
  column->addWidget(thinking_);

  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    choice_.selectModel(item->data(kModelIdRole).toString());
    Q_EMIT picked();
  });
  connect(thinking_, &QCheckBox::toggled, this,
          [this](bool on) { choice_.setThinkingAfterPick(on); });
  connect(&choice_, &ComposerModelChoice::changed, this, &ModelPickerView::refresh);
  refresh();
}

void ModelPickerView::refresh() {
  const bool following = choice_.isFollowingDefault();
  const QString current = choice_.currentModelId();
  const QString check = QStringLiteral("  ✓");
  list_->clear();
  auto* follow = new QListWidgetItem(
      (agentActive_ ? QStringLiteral("跟随默认  专家默认模型") : QStringLiteral("Auto  自动选择")) +
          (following ? check : QString()),
      list_);
  follow->setData(kModelIdRole, QString());
  for (const SelectableModel& model : conversations_.selectableModels()) {
    const bool isCurrent = !following && model.model == current;
    QString text = model.name;
    if (!model.tag.isEmpty()) text += QStringLiteral("  [") + model.tag + QLatin1Char(']');
    auto* row = new QListWidgetItem(text + (isCurrent ? check : QString()), list_);
    row->setData(kModelIdRole, model.model);
    if (isCurrent) list_->setCurrentItem(row);
  }
  const bool enabled = choice_.thinkingSwitchEnabled();
  const QSignalBlocker blocker(thinking_);
  thinking_->setEnabled(enabled);
  thinking_->setChecked(enabled && choice_.currentThinkingSelection());
  thinking_->setToolTip(
      enabled ? QStringLiteral("开启后本会话的回答会先推理再作答，更慢但更适合复杂问题")
              : QStringLiteral("该模型强制深度思考，这个开关对它无效"));
}
