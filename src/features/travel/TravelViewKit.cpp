#include "features/travel/TravelViewKit.h"

#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace TravelViewKit {

QFont textFont(TextStyle style, QFont::Weight weight) {
  switch (style) {
    case TextStyle::body:
      return appFont(14, weight);
    case TextStyle::callout:
      return appFont(13, weight);
    case TextStyle::subheadline:
      return appFont(12, weight);
    case TextStyle::footnote:
      return appFont(11, weight);
    case TextStyle::title3:
      return appFont(17, weight);
  }
  return appFont(14, weight);
}

const SystemColors& systemColors(const ThemeManager& theme) {
  return SystemColors::forDarkMode(theme.isDarkMode());
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

QLabel* textLabel(const QString& content, const QFont& font, const QColor& color, QWidget* parent,
                  bool wraps) {
  auto* label = new QLabel(content, parent);
  label->setFont(font);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wraps);
  setTextColor(label, color);
  return label;
}

void setSymbol(QLabel* label, const QString& name, const QColor& color, int size) {
  label->setPixmap(Icons::icon(name, color, size).pixmap(size, size));
  label->setFixedSize(size, size);
}

QLabel* symbol(const QString& name, const QColor& color, int size, QWidget* parent) {
  auto* label = new QLabel(parent);
  setSymbol(label, name, color, size);
  return label;
}

}  // namespace TravelViewKit
