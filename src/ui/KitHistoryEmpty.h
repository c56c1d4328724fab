#pragma once

#include "ui/KitText.h"

#include <QWidget>

class QLabel;

// The empty state of a chat's history pane: a clock over "暂无历史记录" and the pane's `hint`,
// centred in a column that takes the height it is given, the lines at `scale`'s callout and
// subheadline sizes. Its owner colours it from its own palette at each theme change.
class KitHistoryEmpty : public QWidget {
 public:
  KitHistoryEmpty(const QString& hint, KitTextScale scale, QWidget* parent = nullptr);

  // The title in `tertiary`; the clock and the hint in `quaternary`.
  void setColours(const QColor& tertiary, const QColor& quaternary);

 private:
  QLabel* clock_;
  QLabel* title_;
  QLabel* hint_;
};
