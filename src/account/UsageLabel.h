#pragma once

#include "account/UsageInk.h"

#include <QFont>
#include <QWidget>

class QHBoxLayout;
class ThemeManager;

// One line of the usage centre: an optional symbol, then a text, each in its own ink. It
// paints itself, so its colours follow the theme on every repaint; a text wider than the
// label is elided at its end.
class UsageLabel : public QWidget {
  Q_OBJECT

 public:
  UsageLabel(ThemeManager& theme, const QFont& font, UsageInk ink, QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  void setInk(UsageInk ink);
  // The colour the text is drawn in now.
  QColor color() const;
  // A symbol before the text, `size` square, `spacing` before the text.
  void setSymbol(const QString& symbolName, qreal size, UsageInk ink, qreal spacing = 5);
  QString symbolName() const { return symbol_; }
  QFont textFont() const { return font_; }

  // A section heading of the usage centre: the symbol and the text at 13 semibold, secondary.
  static UsageLabel* heading(ThemeManager& theme, const QString& symbolName, const QString& text,
                             QWidget* parent);
  // The heading's row: the heading, flexible space, then `trailing`.
  static QHBoxLayout* headingRow(ThemeManager& theme, const QString& symbolName,
                                 const QString& text, QWidget* trailing, QWidget* parent);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  QFont font_;
  UsageInk ink_;
  QString text_;
  QString symbol_;
  qreal symbolSize_ = 0;
  qreal symbolSpacing_ = 0;
  UsageInk symbolInk_;
};
