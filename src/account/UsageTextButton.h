#pragma once

#include "account/UsageInk.h"

#include <QAbstractButton>
#include <QFont>

class ThemeManager;

// A button of the usage centre without chrome: a text, or a symbol, in an ink.
class UsageTextButton : public QAbstractButton {
  Q_OBJECT

 public:
  UsageTextButton(ThemeManager& theme, const QFont& font, UsageInk ink, QWidget* parent = nullptr);

  // Draws `symbolName` `size` square in the middle of a fixed `frame` in place of a text.
  void setSymbol(const QString& symbolName, qreal size, qreal lineWidth, QSize frame);
  QColor color() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  QFont font_;
  UsageInk ink_;
  QString symbol_;
  qreal symbolSize_ = 0;
  qreal lineWidth_ = 2;
};
