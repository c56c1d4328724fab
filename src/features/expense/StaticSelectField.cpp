#include "features/expense/StaticSelectField.h"

#include "features/expense/ExpenseViewKit.h"
#include "features/expense/SelectTriggerLabel.h"
#include "ui/Icons.h"
#include "ui/KitMenu.h"

#include <QVBoxLayout>

QString fieldDisplayText(const FormField& field, const QString& fallback) {
  if (field.valueLabel && !field.valueLabel->isEmpty()) return *field.valueLabel;
  if (!field.value.isEmpty()) return field.value;
  return fallback;
}

StaticSelectField::StaticSelectField(const FormField& field, FieldEdit onPick, QWidget* parent)
    : QWidget(parent), onPick_(std::move(onPick)), trigger_(new SelectTriggerLabel(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(trigger_);
  connect(trigger_, &QAbstractButton::clicked, this, &StaticSelectField::openMenu);
  setField(field);
}

void StaticSelectField::setField(const FormField& field) {
  field_ = field;
  trigger_->setText(fieldDisplayText(field, QStringLiteral("请选择")));
  trigger_->setPlaceholder(field.value.isEmpty());
}

KitMenu* StaticSelectField::makeMenu() {
  auto* menu = new KitMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const QList<FieldOption> items = field_.options ? field_.options->items : QList<FieldOption>();
  if (items.isEmpty()) {
    menu->addAction(QStringLiteral("暂无可选项（该能力未在后台配置）"))->setEnabled(false);
    return menu;
  }
  const QColor accent = ExpenseViewKit::colours().accent;
  for (const FieldOption& item : items) {
    QAction* action = menu->addAction(item.label);
    if (item.value == field_.value) action->setIcon(Icons::icon(QStringLiteral("checkmark"), accent));
    connect(action, &QAction::triggered, this,
            [this, item] { onPick_(item.value, item.label); });
  }
  return menu;
}

void StaticSelectField::openMenu() {
  makeMenu()->popupAt(trigger_);
}
