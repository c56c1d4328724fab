#pragma once

#include <QAbstractButton>
#include <QColor>

#include <optional>

// One category chip of the hall: a colour dot (categories only), the label and the count, in
// the accent's tint while selected. A click selects the category.
class SceneChip : public QAbstractButton {
  Q_OBJECT

 public:
  SceneChip(const QString& label, qint64 count, std::optional<QColor> dot, bool selected,
            QWidget* parent = nullptr);

  bool isSelected() const { return selected_; }
  qint64 count() const { return count_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qint64 count_;
  std::optional<QColor> dot_;
  bool selected_;
};
