#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// The text labels of the login views, which draw in colours of their own rather than the
// theme's (the login card stays light in dark mode).
namespace LoginLabel {

// `text` in `font` and `color`, centred and wrapping.
QLabel* make(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

}  // namespace LoginLabel
