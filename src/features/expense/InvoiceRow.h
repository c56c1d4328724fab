#pragma once

#include "features/expense/PendingInvoice.h"

#include <QWidget>

#include <functional>

class HoverFade;
class KitSymbolButton;
class QLabel;

// One pending invoice: the tick, its number in the list, its name, number and amount, and
// while the pointer is over it the delete button. A click anywhere but on delete ticks it.
class InvoiceRow : public QWidget {
  Q_OBJECT

 public:
  InvoiceRow(int index, const PendingInvoice& invoice, bool isSelected,
             std::function<void()> onToggle, std::function<void()> onDelete,
             QWidget* parent = nullptr);

  // The name shown: the file's name, else "发票 " and the number.
  static QString title(const PendingInvoice& invoice);
  const PendingInvoice& invoice() const { return invoice_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  int index() const { return index_; }
  bool isHovered() const;
  KitSymbolButton* markButton() const { return mark_; }
  KitSymbolButton* deleteButton() const { return delete_; }
  QString numberText() const;
  QString amountText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void applyColours();

  PendingInvoice invoice_;
  bool selected_;
  std::function<void()> onToggle_;
  KitSymbolButton* mark_;
  int index_;
  QLabel* indexLabel_;
  QLabel* title_;
  QLabel* number_;
  QLabel* amount_;
  KitSymbolButton* delete_;
  HoverFade* hover_;
};
