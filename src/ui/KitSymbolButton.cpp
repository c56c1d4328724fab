#include "ui/KitSymbolButton.h"

#include "ui/Icons.h"

#include <QPainter>
#include <QPainterPath>

KitSymbolButton::KitSymbolButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
}

KitSymbolButton* KitSymbolButton::closeButton(int diameter, qreal glyph, const QString& label,
                                              std::function<void(Look&)> colours, QWidget* parent) {
  auto* button = new KitSymbolButton(parent);
  button->setToolTip(label);
  button->setAccessibleName(label);
  Look look;
  look.symbol = QStringLiteral("xmark");
  look.symbolSize = glyph;
  look.height = diameter;
  look.minWidth = diameter;
  look.faceShape = Face::disc;
  button->setLookSource([look, colours = std::move(colours)] {
    Look painted = look;
    colours(painted);
    return painted;
  });
  return button;
}

KitSymbolButton* KitSymbolButton::glyphButton(const QString& symbol, qreal symbolSize, int side,
                                              std::function<QColor()> colour, const QString& name,
                                              QWidget* parent) {
  auto* button = new KitSymbolButton(parent);
  button->setAccessibleName(name);
  Look look;
  look.symbol = symbol;
  look.symbolSize = symbolSize;
  look.height = side;
  look.minWidth = side;
  button->setLookSource([look, colour = std::move(colour)] {
    Look painted = look;
    painted.colour = colour();
    return painted;
  });
  return button;
}

void KitSymbolButton::setLook(const Look& look) {
  look_ = look;
  source_ = nullptr;
  applySize();
}

void KitSymbolButton::setLookSource(std::function<Look()> source) {
  source_ = std::move(source);
  applySize();
}

void KitSymbolButton::applySize() {
  // A leading button is a row that spans its column; a centred one keeps its own width.
  const QSize hint = sizeHint();
  setFixedHeight(hint.height());
  setMinimumWidth(hint.width());
  setMaximumWidth(look().leading ? QWIDGETSIZE_MAX : hint.width());
  setSizePolicy(look().leading ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  updateGeometry();
  update();
}

QSize KitSymbolButton::sizeHint() const {
  const Look current = look();
  const int textWidth = text().isEmpty() ? 0 : QFontMetrics(current.font).horizontalAdvance(text());
  const int width = 2 * current.padX + int(current.symbolSize) +
                    (text().isEmpty() ? 0 : current.spacing + textWidth);
  return {std::max(current.minWidth, width), current.height};
}

void KitSymbolButton::paintEvent(QPaintEvent*) {
  const Look current = look();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(current.disabledOpacity);
  if (current.face.alpha() > 0 || current.rim.alpha() > 0) {
    // A rim is drawn on the pixel centres half a point inside the edge.
    const qreal edge = current.inset + (current.rim.alpha() > 0 ? 0.5 : 0);
    const QRectF bounds = QRectF(rect()).adjusted(edge, edge, -edge, -edge);
    QPainterPath face;
    if (current.faceShape == Face::disc)
      face.addEllipse(bounds);
    else
      face.addRoundedRect(bounds, current.radius, current.radius);
    if (current.shadow.alpha() > 0) painter.fillPath(face.translated(0, 1), current.shadow);
    painter.fillPath(face, isDown() ? current.face.darker(current.pressedDarker) : current.face);
    if (current.rim.alpha() > 0) painter.strokePath(face, QPen(current.rim, 1));
  }
  const qreal textWidth =
      text().isEmpty() ? 0 : current.spacing + QFontMetrics(current.font).horizontalAdvance(text());
  const qreal content = current.symbolSize + textWidth;
  qreal x = current.leading ? current.padX : (width() - content) / 2.0;
  Icons::paint(
      painter, current.symbol,
      QRectF(x, (height() - current.symbolSize) / 2.0, current.symbolSize, current.symbolSize),
      current.colour, current.lineWidth);
  if (text().isEmpty()) return;
  x += current.symbolSize + current.spacing;
  painter.setFont(current.font);
  painter.setPen(current.colour);
  painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
