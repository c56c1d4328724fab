#pragma once

#include "state/ApiCallRecord.h"

#include <QWidget>

class ThemeManager;

// One billed call in the consumption detail: time, title, an optional type chip and the
// credit amount, with a divider under it unless it is the last row shown.
class ForceDetailRow : public QWidget {
  Q_OBJECT

 public:
  ForceDetailRow(ThemeManager& theme, const ApiCallRecord& record, bool showsDivider,
                 QWidget* parent = nullptr);

  const ApiCallRecord& record() const { return record_; }
  bool showsDivider() const { return showsDivider_; }
  // The type label, when it adds to the title; empty when no chip is drawn.
  QString chipText() const;
  QString amountText() const;
  // Secondary below 1 credit, else primary.
  QColor amountColor() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  ApiCallRecord record_;
  bool showsDivider_;
};
