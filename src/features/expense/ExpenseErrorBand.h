#pragma once

#include "ui/KitSurface.h"

#include <QString>

#include <optional>

class KitButton;
class QLabel;

// The orange band of the expense views that shows the service's error after a warning sign,
// in two lines at most, with 重试 at its end when the failed request can be sent again, and
// hides while there is none. It follows the theme by itself.
class ExpenseErrorBand : public KitBox {
  Q_OBJECT

 public:
  explicit ExpenseErrorBand(QWidget* parent = nullptr);

  void showError(const std::optional<QString>& error, bool retryable = false);
  QString text() const;
  KitButton* retryButton() const { return retry_; }

 Q_SIGNALS:
  void retryRequested();

 private:
  void applyColours();

  QLabel* symbol_;
  QLabel* text_;
  KitButton* retry_;
};
