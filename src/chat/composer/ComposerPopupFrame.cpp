#include "chat/composer/ComposerPopupFrame.h"

#include "ui/ComposerColors.h"
#include "ui/SystemColors.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The shadow reaches about half its radius beyond the card and falls 2 upwards, so the frame
// keeps room for it above the card.
constexpr int kPopupShadowRoom = 8;

}  // namespace

ComposerPopupFrame::ComposerPopupFrame(QWidget* parent) : QWidget(parent) {
  setContentsMargins(12, kPopupShadowRoom, 12, 4);
  setAttribute(Qt::WA_TranslucentBackground);
}

QRectF ComposerPopupFrame::cardRect() const {
  return QRectF(contentsRect());
}

bool ComposerPopupFrame::isDarkAppearance() const {
  return palette().color(QPalette::Window).lightnessF() < 0.5;
}

void ComposerPopupFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF card = cardRect();
  const bool dark = isDarkAppearance();
  const ComposerColors& colours = ComposerColors::forDarkMode(dark);
  colours.listCardShadow.paint(painter, card, cornerRadius);
  QPainterPath shape;
  shape.addRoundedRect(card, cornerRadius, cornerRadius);
  painter.fillPath(shape, SystemColors::forDarkMode(dark).controlBackground);
  // A 0.5 line inside the edge.
  QPainterPath edge;
  edge.addRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), cornerRadius - 0.25,
                      cornerRadius - 0.25);
  painter.setPen(QPen(colours.listCardEdge, 0.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(edge);
}
