#pragma once

#include <QWidget>

class AutoExpenseService;
class Clock;
class ExpenseChatView;
class ExpensePendingListView;

// The expense assistant's pane in the office centre: the chat taking the room left, a divider
// and the pending-invoice column, which fades and slides in from the trailing edge.
class ExpensePane : public QWidget {
  Q_OBJECT

 public:
  ExpensePane(AutoExpenseService& service, const Clock& clock, QWidget* parent = nullptr);

  ExpenseChatView* chat() const { return chat_; }
  ExpensePendingListView* pendingList() const { return list_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  ExpenseChatView* chat_;
  QWidget* listHolder_;
  ExpensePendingListView* list_;
  bool revealed_ = false;
};
