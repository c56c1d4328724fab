#include "chat/ui/ElidedLabel.h"

#include "ui/PaintedTextAccessible.h"

#include <QFontMetrics>
#include <QPainter>

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, const QColor& color,
                         Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), mode_(mode) {
  // The label paints its text, so assistive technology hears it whole, as from a QLabel: a
  // cut step line still reads out its reason.
  readPaintedTextAsStaticText<ElidedLabel, &ElidedLabel::text>();
  setFont(font);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateToolTip();
  updateGeometry();
  update();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateToolTip();
}

void ElidedLabel::updateToolTip() {
  setToolTip(shownText() == text_ ? QString() : text_);
}

void ElidedLabel::setColor(const QColor& color) {
  color_ = color;
  update();
}

QString ElidedLabel::shownText() const {
  return QFontMetrics(font()).elidedText(text_, mode_, width());
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text_) + 1, metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  return {QFontMetrics(font()).horizontalAdvance(QStringLiteral("…")) * 3,
          QFontMetrics(font()).height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(color_);
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}
