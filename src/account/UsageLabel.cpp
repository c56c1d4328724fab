#include "account/UsageLabel.h"

#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

UsageLabel::UsageLabel(ThemeManager& theme, const QFont& font, UsageInk ink, QWidget* parent)
    : QWidget(parent), theme_(theme), font_(font), ink_(std::move(ink)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void UsageLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateGeometry();
  update();
}

void UsageLabel::setInk(UsageInk ink) {
  ink_ = std::move(ink);
  update();
}

QColor UsageLabel::color() const {
  return ink_(theme_);
}

void UsageLabel::setSymbol(const QString& symbolName, qreal size, UsageInk ink, qreal spacing) {
  symbol_ = symbolName;
  symbolSize_ = size;
  symbolInk_ = std::move(ink);
  symbolSpacing_ = spacing;
  updateGeometry();
  update();
}

UsageLabel* UsageLabel::heading(ThemeManager& theme, const QString& symbolName, const QString& text,
                                QWidget* parent) {
  auto* label = new UsageLabel(theme, appFont(13, QFont::DemiBold),
                               UsageInks::role(&Theme::secondaryLabel), parent);
  label->setSymbol(symbolName, 13, UsageInks::role(&Theme::secondaryLabel));
  label->setText(text);
  return label;
}

QHBoxLayout* UsageLabel::headingRow(ThemeManager& theme, const QString& symbolName,
                                    const QString& text, QWidget* trailing, QWidget* parent) {
  auto* row = new QHBoxLayout;
  row->addWidget(heading(theme, symbolName, text, parent));
  row->addStretch(1);
  row->addWidget(trailing);
  return row;
}

QSize UsageLabel::sizeHint() const {
  const QFontMetricsF metrics(font_);
  qreal width = metrics.horizontalAdvance(text_);
  if (!symbol_.isEmpty()) width += symbolSize_ + (text_.isEmpty() ? 0 : symbolSpacing_);
  const qreal height = std::max(metrics.height(), symbolSize_);
  return QSize(int(std::ceil(width)) + 1, int(std::ceil(height)));
}

QSize UsageLabel::minimumSizeHint() const {
  return QSize(std::min(sizeHint().width(), int(std::ceil(symbolSize_)) + 24), sizeHint().height());
}

void UsageLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  qreal x = 0;
  if (!symbol_.isEmpty()) {
    const QRectF box(0, (height() - symbolSize_) / 2.0, symbolSize_, symbolSize_);
    Icons::paint(painter, symbol_, box, symbolInk_(theme_));
    x = symbolSize_ + symbolSpacing_;
  }
  if (text_.isEmpty()) return;
  painter.setFont(font_);
  painter.setPen(ink_(theme_));
  const QFontMetricsF metrics(font_);
  const QRectF area(x, 0, width() - x, height());
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(text_, Qt::ElideRight, area.width() + 1));
}
