#pragma once

#include "features/expense/BillForm.h"

#include <QHash>
#include "ui/KitSheet.h"

class AutoExpenseService;
class BillFormEditor;
class ExpenseErrorBand;
class FormFieldRow;
class InvoiceSummaryRow;
class KitButton;
class QLabel;
class QVBoxLayout;
class SpinnerView;

// The bill form sheet: a 580×640 window-modal dialog over its own copy of the service's form,
// with the basic fields as field rows, the invoices with their amounts, the total, the error
// band and the submission. It closes itself when the service hides the preview.
class ExpenseBillFormView : public KitSheet {
  Q_OBJECT

 public:
  static constexpr int sheetWidth = 580;
  static constexpr int sheetHeight = 640;

  ExpenseBillFormView(AutoExpenseService& service, const BillForm& form, QWidget* parent = nullptr);

  BillFormEditor& editor() const { return *editor_; }
  // "合计 ¥…" while the form has a total; empty otherwise.
  QString totalText() const;
  QString invoiceHeading() const;
  QList<InvoiceSummaryRow*> invoiceRows() const;
  // The rows of the shown bill fields, in form order.
  QList<FormFieldRow*> fieldRows() const;
  FormFieldRow* fieldRow(const QString& key) const;
  bool errorBandShown() const;
  QString errorText() const;
  KitButton* confirmButton() const { return confirm_; }
  KitButton* cancelButton() const { return cancel_; }
  bool spinnerShown() const;

 private:
  QWidget* buildBody();
  QWidget* buildFooter();
  void syncFields();
  void syncTotal();
  void syncError();
  void syncSubmitting();
  void applyColours();

  AutoExpenseService& service_;
  BillFormEditor* editor_;
  QLabel* title_ = nullptr;
  QLabel* total_ = nullptr;
  QLabel* billTitle_ = nullptr;
  QVBoxLayout* fields_ = nullptr;
  QHash<QString, FormFieldRow*> rows_;
  QLabel* invoiceHeading_ = nullptr;
  QWidget* invoiceSection_ = nullptr;
  ExpenseErrorBand* errorBand_ = nullptr;
  KitButton* cancel_ = nullptr;
  KitButton* confirm_ = nullptr;
  SpinnerView* spinner_ = nullptr;
};
