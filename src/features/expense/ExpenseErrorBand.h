#pragma once

#include "ui/KitSurface.h"

#include <QString>

#include <optional>

class QLabel;

// The orange band of the expense views that shows the service's error after a warning sign,
// in two lines at most, and hides while there is none. It follows the theme by itself.
class ExpenseErrorBand : public KitBox {
  Q_OBJECT

 public:
  explicit ExpenseErrorBand(QWidget* parent = nullptr);

  void showError(const std::optional<QString>& error);
  QString text() const;

 private:
  void applyColours();

  QLabel* symbol_;
  QLabel* text_;
};
