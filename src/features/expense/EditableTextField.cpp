#include "features/expense/EditableTextField.h"

#include "features/expense/ExpenseViewKit.h"
#include "ui/AppFont.h"
#include "ui/KitPlainLines.h"
#include "ui/KitTextField.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

EditableTextField::EditableTextField(const FormField& field, FieldEdit onEdit, QWidget* parent)
    : QWidget(parent), onEdit_(std::move(onEdit)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  if (field.widget == QLatin1String("text")) {
    box_ = new QPlainTextEdit(this);
    box_->setFont(appFont(13));
    box_->setPlaceholderText(field.label);
    box_->setTabChangesFocus(true);
    box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    {
      const QSignalBlocker quiet(box_);
      box_->setPlainText(field.value);
    }
    column->addWidget(box_);
    connect(box_, &QPlainTextEdit::textChanged, this, [this] {
      fitBox();
      onEdit_(box_->toPlainText(), std::nullopt);
    });
    fitBox();
  } else {
    line_ = new KitTextField(field.label, this);
    line_->setPlaceholderText(field.label);
    line_->setText(field.value);
    column->addWidget(line_);
    connect(line_->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { onEdit_(text, std::nullopt); });
  }
}

QString EditableTextField::text() const {
  return box_ ? box_->toPlainText() : line_->text();
}

void EditableTextField::setTextAsTyped(const QString& text) {
  if (box_) {
    box_->setPlainText(text);
    return;
  }
  line_->setText(text);
  onEdit_(text, std::nullopt);
}

void EditableTextField::fitBox() {
  kitFitPlainLines(box_, 1, 4, 14);
}
