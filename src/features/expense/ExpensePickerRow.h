#pragma once

#include <QAbstractButton>

// One entry of the remote picker: its label and, when it is the field's value, a checkmark;
// tinted while the pointer is over it, else while selected.
class ExpensePickerRow : public QAbstractButton {
  Q_OBJECT

 public:
  ExpensePickerRow(const QString& label, bool selected, QWidget* parent = nullptr);

  bool isSelected() const { return selected_; }
  bool isHovering() const { return hovering_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool selected_;
  bool hovering_ = false;
};
