#pragma once

#include <QAbstractButton>

class HoverFade;

// One entry of the remote picker: its label and, when it is the field's value, a checkmark;
// tinted while the pointer is over it, else while selected.
class ExpensePickerRow : public QAbstractButton {
  Q_OBJECT

 public:
  ExpensePickerRow(const QString& label, bool selected, QWidget* parent = nullptr);

  bool isSelected() const { return selected_; }
  bool isHovering() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool selected_;
  HoverFade* hover_;
};
