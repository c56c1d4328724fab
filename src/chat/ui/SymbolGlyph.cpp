#include "chat/ui/SymbolGlyph.h"

#include "ui/Icons.h"

#include <QPainter>

SymbolGlyph::SymbolGlyph(const QString& symbol, const QColor& color, int glyphSize, int frame,
                         QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(color), glyphSize_(glyphSize), frame_(frame) {
  setFixedSize(frame, frame);
}

void SymbolGlyph::setSymbol(const QString& symbol, const QColor& color) {
  symbol_ = symbol;
  color_ = color;
  update();
}

void SymbolGlyph::setRotation(qreal degrees) {
  rotation_ = degrees;
  update();
}

void SymbolGlyph::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  painter.translate(centre);
  painter.rotate(rotation_);
  const qreal half = glyphSize_ / 2.0;
  Icons::paint(painter, symbol_, QRectF(-half, -half, glyphSize_, glyphSize_), color_);
}
