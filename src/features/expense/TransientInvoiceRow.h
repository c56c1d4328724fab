#pragma once

#include "features/expense/ExpenseRow.h"

#include <QWidget>

#include <functional>

class KitSymbolButton;
class QLabel;
class SpinnerView;

// One upload: while it is recognised a spinner and the seconds since it appeared; once failed
// the reason in orange with retry and remove.
class TransientInvoiceRow : public QWidget {
  Q_OBJECT

 public:
  TransientInvoiceRow(const ExpenseRow& row, qint64 nowMSecs, std::function<void()> onRetry,
                      std::function<void()> onDismiss, QWidget* parent = nullptr);

  const ExpenseRow& row() const { return row_; }
  // A newer state of the same upload (it failed); the counter keeps its start.
  void setRow(const ExpenseRow& row);
  // A tick of the list's one-second timer; a failed row stops counting.
  void tick(qint64 nowMSecs);
  // Whole seconds since the row appeared, 0 below one.
  qint64 elapsedSeconds() const;
  QString statusText() const;
  KitSymbolButton* retryButton() const { return retry_; }
  KitSymbolButton* dismissButton() const { return dismiss_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void sync();
  void applyColours();

  ExpenseRow row_;
  qint64 startAt_;
  qint64 now_;
  SpinnerView* spinner_;
  QLabel* warning_;
  QLabel* name_;
  QLabel* status_;
  KitSymbolButton* retry_;
  KitSymbolButton* dismiss_;
};
