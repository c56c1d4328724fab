#pragma once

#include <QHash>
#include <QWidget>

class AutoExpenseService;
class Clock;
class InvoiceRow;
class KitButton;
class KitSymbolButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class TransientInvoiceRow;
struct ExpenseRow;

// The pending-invoice column: the uploads being recognised or failed, the numbered invoices
// to tick, delete (after asking) and send to reimbursement, and the upload and start buttons.
// One timer drives every upload's seconds counter.
class ExpensePendingListView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int columnWidth = 300;
  // The narrowest the column goes when the pane is short of room.
  static constexpr int narrowWidth = 200;

  ExpensePendingListView(AutoExpenseService& service, const Clock& clock,
                         QWidget* parent = nullptr);

  enum class Body { spinner, empty, list };
  Body body() const;
  QString countText() const;
  QList<InvoiceRow*> invoiceRows() const;
  QList<TransientInvoiceRow*> transientRows() const;
  KitSymbolButton* refreshButton() const { return refresh_; }
  KitButton* uploadButton() const { return upload_; }
  KitButton* startButton() const { return start_; }
  // One tick of the counters' timer.
  void tickCounters();
  bool counterRunning() const;

  void toggleSelection(const QString& invoiceId);
  // Asks first; deletes on the server once confirmed.
  void confirmDelete(const QString& invoiceId);
  void retryUpload(const ExpenseRow& row);
  void dismissRow(const ExpenseRow& row);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildEmptyState();
  QWidget* buildFooter();
  void syncBody();
  void syncRows();
  void syncFooter();
  void applyColours();

  AutoExpenseService& service_;
  const Clock& clock_;
  QTimer* ticker_;
  bool loadedOnce_ = false;
  QLabel* title_ = nullptr;
  QLabel* count_ = nullptr;
  KitSymbolButton* refresh_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QWidget* emptyState_ = nullptr;
  QList<QLabel*> emptyTexts_;
  QLabel* emptySymbol_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QHash<QString, TransientInvoiceRow*> transient_;
  QHash<QString, InvoiceRow*> invoices_;
  KitButton* upload_ = nullptr;
  KitButton* start_ = nullptr;
};
