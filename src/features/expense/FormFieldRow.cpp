#include "features/expense/FormFieldRow.h"

#include "features/expense/EditableTextField.h"
#include "features/expense/ExpenseViewKit.h"
#include "features/expense/RemoteSelectField.h"
#include "features/expense/StaticSelectField.h"
#include "ui/KitLayout.h"
#include "ui/KitSurface.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

FormFieldRow::Kind FormFieldRow::kindFor(const FormField& field) {
  if (!field.editable) return Kind::readOnly;
  if (field.widget == QLatin1String("select") && field.options)
    return field.options->isRemote() ? Kind::remoteSelect : Kind::staticSelect;
  return Kind::text;
}

FormFieldRow::FormFieldRow(AutoExpenseService& service, const FormField& field, bool required,
                           const QMap<QString, QString>& dependsParams, FieldEdit onEdit,
                           QWidget* parent)
    : QWidget(parent),
      kind_(kindFor(field)),
      caption_(kitLabel(field.label, kitFont(KitTextStyle::footnote), {}, this)),
      mark_(kitLabel(QStringLiteral("*"), kitFont(KitTextStyle::footnote), {}, this)) {
  auto* column = kitColumn(this, {}, 4);
  auto* captionRow = new QHBoxLayout;
  captionRow->setSpacing(2);
  captionRow->addWidget(caption_);
  captionRow->addWidget(mark_);
  captionRow->addStretch();
  column->addLayout(captionRow);
  switch (kind_) {
    case Kind::readOnly: {
      auto* box = new KitBox(
          [] {
            return KitBox::Look{.fill = withOpacity(ExpenseViewKit::colours().primary, 0.04),
                                .radius = 6};
          },
          this);
      auto* inside = new QHBoxLayout(box);
      inside->setContentsMargins(8, 6, 8, 6);
      readOnly_ = kitLabel(QString(), kitFont(KitTextStyle::callout), {}, box);
      readOnly_->setWordWrap(true);
      inside->addWidget(readOnly_);
      input_ = box;
      break;
    }
    case Kind::text:
      input_ = new EditableTextField(field, std::move(onEdit), this);
      break;
    case Kind::staticSelect:
      input_ = new StaticSelectField(field, std::move(onEdit), this);
      break;
    case Kind::remoteSelect:
      input_ = new RemoteSelectField(service, field, dependsParams, std::move(onEdit), this);
      break;
  }
  column->addWidget(input_);
  ExpenseColors::followTheme(this, [this] { applyColours(); });
  applyColours();
  refresh(field, required, dependsParams);
}

void FormFieldRow::refresh(const FormField& field, bool required,
                           const QMap<QString, QString>& dependsParams) {
  caption_->setText(field.label);
  mark_->setVisible(required);
  if (readOnly_) readOnly_->setText(fieldDisplayText(field, QStringLiteral("—")));
  if (auto* menu = qobject_cast<StaticSelectField*>(input_)) menu->setField(field);
  if (auto* remote = qobject_cast<RemoteSelectField*>(input_))
    remote->setField(field, dependsParams);
}

bool FormFieldRow::showsRequiredMark() const {
  return !mark_->isHidden();
}

QString FormFieldRow::readOnlyText() const {
  return readOnly_ ? readOnly_->text() : QString();
}

void FormFieldRow::applyColours() {
  const ExpenseColors colours = ExpenseViewKit::colours();
  kitSetTextColour(caption_, colours.secondary);
  kitSetTextColour(mark_, colours.red);
  if (readOnly_) kitSetTextColour(readOnly_, colours.text);
}
