#include "features/expense/ExpenseBillFormView.h"

#include "features/expense/AutoExpenseService.h"
#include "features/expense/BillFormEditor.h"
#include "features/expense/ExpenseErrorBand.h"
#include "features/expense/ExpenseViewKit.h"
#include "features/expense/FormFieldRow.h"
#include "features/expense/InvoiceSummaryRow.h"
#include "ui/KitButton.h"
#include "ui/KitLaidOut.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/KitSurface.h"
#include "ui/SpinnerView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

ExpenseBillFormView::ExpenseBillFormView(AutoExpenseService& service, const BillForm& form,
                                         QWidget* parent)
    : KitSheet(QStringLiteral("报销单"),
               {.width = sheetWidth,
                .height = sheetHeight,
                .padding = 0,
                .spacing = 0,
                .holdsWidth = false},
               parent),
      service_(service),
      editor_(new BillFormEditor(service, form, this)) {
  setObjectName(QStringLiteral("billForm"));
  QVBoxLayout* column = this->column();

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 16, 16, 16);
  title_ = kitLabel(QStringLiteral("报销单"), kitFont(KitTextStyle::headline), {}, this);
  total_ = kitLabel(QString(), kitFont(KitTextStyle::headline), {}, this);
  header->addWidget(title_);
  header->addStretch();
  header->addWidget(total_);
  column->addLayout(header);
  column->addWidget(ExpenseViewKit::divider(Qt::Horizontal, this));
  column->addWidget(buildBody(), 1);

  errorBand_ = new ExpenseErrorBand(this);
  column->addWidget(errorBand_);
  column->addWidget(ExpenseViewKit::divider(Qt::Horizontal, this));
  column->addWidget(buildFooter());

  connect(editor_, &BillFormEditor::formChanged, this, [this] {
    syncFields();
    syncTotal();
  });
  connect(&service_, &AutoExpenseService::errorMessageChanged, this,
          &ExpenseBillFormView::syncError);
  connect(&service_, &AutoExpenseService::isSubmittingChanged, this,
          &ExpenseBillFormView::syncSubmitting);
  // A preview the service hides (submitted, or reset) closes the sheet.
  connect(&service_, &AutoExpenseService::showPreviewChanged, this, [this] {
    if (!service_.showPreview() && isVisible()) reject();
  });
  ExpenseColors::followTheme(this, [this] { applyColours(); });
  applyColours();
  syncFields();
  syncTotal();
  syncError();
  syncSubmitting();
}

QWidget* ExpenseBillFormView::buildBody() {
  const KitScrollColumn body = makeScrollColumn(this, 16, 18);
  QWidget* content = body.scroll->widget();
  QVBoxLayout* column = body.rows;
  int position = 0;

  auto* basic = new QWidget(content);
  fields_ = kitColumn(basic, {}, 12);
  billTitle_ = kitLabel(editor_->form().billLabel,
                        kitFont(KitTextStyle::subheadline, QFont::DemiBold), {}, basic);
  fields_->addWidget(billTitle_);
  column->insertWidget(position++, basic);

  const QList<BillFormRow>& invoices = editor_->form().invoiceRows;
  if (!invoices.isEmpty()) {
    invoiceSection_ = new QWidget(content);
    auto* section = kitColumn(invoiceSection_, {}, 8);
    invoiceHeading_ =
        kitLabel(editor_->form().invoiceLabel + QStringLiteral("（") +
                     QString::number(invoices.size()) + QStringLiteral(" 张）"),
                 kitFont(KitTextStyle::subheadline, QFont::DemiBold), {}, invoiceSection_);
    section->addWidget(invoiceHeading_);
    for (const BillFormRow& row : invoices)
      section->addWidget(new InvoiceSummaryRow(row, invoiceSection_));
    column->insertWidget(position, invoiceSection_);
  }
  return body.scroll;
}

QWidget* ExpenseBillFormView::buildFooter() {
  auto* footer = new QWidget(this);
  auto* row = kitRow(footer, {16, 16, 16, 16}, 12);
  row->addStretch();
  cancel_ = new KitButton(QStringLiteral("取消"), KitButton::Kind::secondary, footer);
  confirm_ = new KitButton(QStringLiteral("确认提交"), KitButton::Kind::primary, footer);
  spinner_ = new SpinnerView(12, Qt::white, footer);
  row->addWidget(cancel_);
  row->addWidget(spinner_);
  row->addWidget(confirm_);
  connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QAbstractButton::clicked, editor_, &BillFormEditor::submit);
  return footer;
}

void ExpenseBillFormView::syncFields() {
  const BillForm& form = editor_->form();
  QHash<QString, FormFieldRow*> kept;
  QSet<QString> seen;
  int position = 1;  // after the section title
  for (qsizetype index = 0; index < form.billFields.size(); ++index) {
    const FormField& field = form.billFields.at(index);
    // Rows are known by their key; a repeated key gets a name of its own.
    const QString id =
        seen.contains(field.key) ? field.key + u'#' + QString::number(index) : field.key;
    seen.insert(field.key);
    if (!form.isFieldShown(field)) continue;
    FormFieldRow* row = rows_.take(id);
    const QMap<QString, QString> params = form.dependsParams(field);
    if (row) {
      row->refresh(field, form.isFieldRequired(field), params);
    } else {
      const QString key = field.key;
      row =
          new FormFieldRow(service_, field, form.isFieldRequired(field), params,
                           [this, key](const QString& value, const std::optional<QString>& label) {
                             editor_->handleEdit(key, value, label);
                           });
      row->setObjectName(id);
    }
    fields_->insertWidget(position++, row);
    kept.insert(id, row);
  }
  // Fields no longer shown give up their rows; shown again, they start afresh.
  for (FormFieldRow* gone : std::as_const(rows_)) kitRetire(gone);
  rows_ = kept;
}

void ExpenseBillFormView::syncTotal() {
  const std::optional<double> total = editor_->totalAmount();
  total_->setText(total ? QStringLiteral("合计 ¥") + ExpenseViewKit::twoDecimals(*total)
                        : QString());
  total_->setVisible(total.has_value());
}

void ExpenseBillFormView::syncError() {
  errorBand_->showError(service_.errorMessage());
}

void ExpenseBillFormView::syncSubmitting() {
  const bool submitting = service_.isSubmitting();
  spinner_->setVisible(submitting);
  confirm_->setEnabled(!submitting);
}

void ExpenseBillFormView::applyColours() {
  const ExpenseColors colours = ExpenseViewKit::colours();
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, colours.windowBackground);
  setPalette(palette);
  kitSetTextColour(title_, colours.text);
  kitSetTextColour(total_, colours.accent);
  kitSetTextColour(billTitle_, colours.secondary);
  if (invoiceHeading_) kitSetTextColour(invoiceHeading_, colours.secondary);
  spinner_->setColor(colours.secondary);
}

QString ExpenseBillFormView::totalText() const {
  return total_->isHidden() ? QString() : total_->text();
}

QString ExpenseBillFormView::invoiceHeading() const {
  return invoiceHeading_ ? invoiceHeading_->text() : QString();
}

QList<InvoiceSummaryRow*> ExpenseBillFormView::invoiceRows() const {
  return invoiceSection_ ? invoiceSection_->findChildren<InvoiceSummaryRow*>()
                         : QList<InvoiceSummaryRow*>();
}

QList<FormFieldRow*> ExpenseBillFormView::fieldRows() const {
  return kitLaidOut<FormFieldRow>(fields_);
}

FormFieldRow* ExpenseBillFormView::fieldRow(const QString& key) const {
  return rows_.value(key);
}

bool ExpenseBillFormView::errorBandShown() const {
  return !errorBand_->isHidden();
}

QString ExpenseBillFormView::errorText() const {
  return errorBand_->text();
}

bool ExpenseBillFormView::spinnerShown() const {
  return !spinner_->isHidden();
}
