#include "office/centre/CentreKit.h"

#include "ui/AppFont.h"
#include "ui/Icons.h"

#include <QLabel>

namespace CentreKit {

QFont textFont(TextStyle style, QFont::Weight weight) {
  switch (style) {
    case TextStyle::body: return appFont(13, weight);
    case TextStyle::callout: return appFont(12, weight);
    case TextStyle::subheadline: return appFont(11, weight);
    case TextStyle::footnote: return appFont(10, weight);
    case TextStyle::headline: return appFont(13, weight == QFont::Normal ? QFont::DemiBold : weight);
    case TextStyle::title3: return appFont(15, weight);
    case TextStyle::caption2: return appFont(9, weight);
  }
  return appFont(13, weight);
}

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

QLabel* textLabel(const QString& content, const QFont& font, QWidget* parent, bool wraps) {
  auto* label = new QLabel(content, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setWordWrap(wraps);
  return label;
}

QLabel* symbol(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

void setSymbol(QLabel* label, const QString& name, const QColor& color, int size) {
  label->setPixmap(Icons::pixmap(name, color, size, label->devicePixelRatioF()));
  label->setFixedSize(size, size);
}

QColor faded(QColor color, qreal opacity) {
  color.setAlphaF(color.alphaF() * opacity);
  return color;
}

}  // namespace CentreKit

void CentreHoverButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void CentreHoverButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}
