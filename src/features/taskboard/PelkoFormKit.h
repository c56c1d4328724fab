#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QVariant>
#include <QWidget>

class QBoxLayout;
class ThemeManager;

// Form pieces in the task board's style: a caption, a rounded card of rows, a row with a
// caption column and a capsule segmented picker. Each follows the theme manager it is given
// and redraws when the appearance changes.

// A small caption: the app font at 10, semibold, spaced, in the secondary text colour.
class PelkoFieldLabel : public QLabel {
  Q_OBJECT
 public:
  PelkoFieldLabel(const QString& text, ThemeManager& theme, QWidget* parent = nullptr);
  static QFont captionFont();

 private:
  void applyTheme();
  ThemeManager& theme_;
};

// A card holding rows one under another: the card colour, corners of 12, a 1-pixel border.
class PelkoFormGroup : public QWidget {
  Q_OBJECT
 public:
  explicit PelkoFormGroup(ThemeManager& theme, QWidget* parent = nullptr);
  void addRow(QWidget* row);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  QBoxLayout* rows_;
};

// One row of a card: the caption in a column `labelWidth` wide, then the control beside it.
class PelkoGroupRow : public QWidget {
  Q_OBJECT
 public:
  PelkoGroupRow(const QString& label, int labelWidth, QWidget* content, ThemeManager& theme,
                QWidget* parent = nullptr);
  static constexpr int minimumRowHeight = 44;
};

// A capsule picker of a few values. The selection may match no item; a click selects its
// segment. Disabled, it is drawn at 55 % and ignores clicks. It keeps its own size.
class PelkoSegmented : public QWidget {
  Q_OBJECT
 public:
  struct Item {
    QVariant value;
    QString label;
  };
  PelkoSegmented(QList<Item> items, ThemeManager& theme, QWidget* parent = nullptr);

  QVariant selection() const { return selection_; }
  void setSelection(const QVariant& value);
  // The segment of each item, in order.
  QList<QAbstractButton*> segments() const { return segments_; }
  bool isSelected(int index) const;
  void setDisabled(bool disabled);
  bool isPickerDisabled() const { return disabled_; }
  static constexpr qreal disabledOpacity = 0.55;

 Q_SIGNALS:
  void selectionChanged(const QVariant& value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  QList<Item> items_;
  QList<QAbstractButton*> segments_;
  QVariant selection_;
  bool disabled_ = false;
};
