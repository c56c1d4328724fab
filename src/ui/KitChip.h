#pragma once

#include <QAbstractButton>
#include <QColor>

// The kit's chip: a capsule with a text, an optional symbol before it and an optional remove
// button after it. Clicking toggles the selected state; clicking the remove button, or Delete
// or Backspace while the chip has focus, asks to remove it (the owner removes it).
class KitChip : public QAbstractButton {
  Q_OBJECT

 public:
  struct Look {
    QColor fill;
    QColor stroke;
    QColor text;
  };

  explicit KitChip(const QString& text, QWidget* parent = nullptr);

  bool isSelected() const { return isChecked(); }
  void setSelected(bool selected) { setChecked(selected); }
  QString symbol() const { return symbol_; }
  void setSymbol(const QString& symbolName);
  bool isRemovable() const { return removable_; }
  void setRemovable(bool removable);
  // Where the remove button is, in the chip's coordinates; empty when the chip has none.
  QRect removeButtonRect() const;

  Look currentLook() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 Q_SIGNALS:
  void removeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  bool event(QEvent* event) override;

 private:
  QString symbol_;
  bool removable_ = false;
  bool removePressed_ = false;
};
