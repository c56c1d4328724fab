#include "account/UsageTextButton.h"

#include "ui/Icons.h"
#include "ui/ThemeManager.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

UsageTextButton::UsageTextButton(ThemeManager& theme, const QFont& font, UsageInk ink,
                                 QWidget* parent)
    : QAbstractButton(parent), theme_(theme), font_(font), ink_(std::move(ink)) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void UsageTextButton::setSymbol(const QString& symbolName, qreal size, qreal lineWidth,
                                QSize frame) {
  symbol_ = symbolName;
  symbolSize_ = size;
  lineWidth_ = lineWidth;
  setFixedSize(frame);
  update();
}

QColor UsageTextButton::color() const {
  return ink_(theme_.isDarkMode());
}

QSize UsageTextButton::sizeHint() const {
  if (!symbol_.isEmpty()) return size();
  const QFontMetricsF metrics(font_);
  return QSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 2,
               int(std::ceil(metrics.height())));
}

void UsageTextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor color = this->color();
  if (!isEnabled()) color.setAlphaF(color.alphaF() * 0.5);
  if (isDown()) color = color.darker(130);
  if (!symbol_.isEmpty()) {
    const QRectF box((width() - symbolSize_) / 2, (height() - symbolSize_) / 2, symbolSize_,
                     symbolSize_);
    Icons::paint(painter, symbol_, box, color, lineWidth_);
    return;
  }
  painter.setFont(font_);
  painter.setPen(color);
  painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
