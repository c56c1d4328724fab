#pragma once

#include "features/expense/FormField.h"

#include <QList>
#include <QWidget>

// One invoice of the bill form: its kind, number and amount, read from the invoice row's fields.
class InvoiceSummaryRow : public QWidget {
  Q_OBJECT

 public:
  explicit InvoiceSummaryRow(const QList<FormField>& fields, QWidget* parent = nullptr);

  // The value of the row's first field with `key`, empty when none has it.
  static QString value(const QList<FormField>& fields, const QString& key);
  // "billType", or "发票".
  static QString title(const QList<FormField>& fields);
  // "totalAmountTax" as a number, else "amount", else 0.
  static double amount(const QList<FormField>& fields);

  QString titleText() const { return title_; }
  QString numberText() const { return number_; }
  QString amountText() const { return amount_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString title_;
  QString number_;
  QString amount_;
};
