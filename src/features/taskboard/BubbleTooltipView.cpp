#include "features/taskboard/BubbleTooltipView.h"

#include "state/BubbleColor.h"
#include "ui/AppFont.h"
#include "ui/MascotColors.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

constexpr qreal kTextWidth =
    BubbleTooltipView::maxBodyWidth - 2 * BubbleTooltipView::horizontalInset;

// The message wrapped at the text width; a fourth line's text ends the third with an ellipsis.
QStringList wrappedLines(const QString& message, const QFont& font, qreal* widest) {
  QTextLayout layout(message, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  *widest = 0;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(kTextWidth);
    if (lines.size() == BubbleTooltipView::maxLines) {
      const QFontMetricsF metrics(font);
      lines.last() =
          metrics.elidedText(lines.last() + QStringLiteral("…"), Qt::ElideRight, kTextWidth);
      break;
    }
    lines << message.mid(line.textStart(), line.textLength()).trimmed();
    *widest = std::max(*widest, line.naturalTextWidth());
  }
  layout.endLayout();
  return lines;
}

// The body with its pointer, as one shape.
QPainterPath bubbleOutline(const BubbleTooltipView::Geometry& geometry) {
  QPainterPath shape;
  shape.addRoundedRect(geometry.body, 16, 16);
  shape.addPolygon(geometry.pointer);
  shape.setFillRule(Qt::WindingFill);
  return shape.simplified();
}

}  // namespace

QFont BubbleTooltipView::messageFont() {
  return appFont(13, QFont::Medium);
}

BubbleTooltipView::Geometry BubbleTooltipView::geometryFor(const QString& message, BubbleSide side,
                                                           const QSizeF& size) {
  Geometry geometry;
  const QFont font = messageFont();
  qreal widest = 0;
  geometry.lines = wrappedLines(message, font, &widest);
  const qreal lineHeight = QFontMetricsF(font).lineSpacing();
  const qreal bodyWidth = std::min(maxBodyWidth, std::ceil(widest) + 2 * horizontalInset);
  const qreal bodyHeight =
      lineHeight * std::max<qsizetype>(1, geometry.lines.size()) + 2 * verticalInset;
  const qreal midY = size.height() / 2;
  // The pointer overlaps the body by one pixel so the two join without a seam.
  if (side == BubbleSide::left) {
    const qreal pointerLeft = size.width() - pointerWidth;
    geometry.body =
        QRectF(pointerLeft + 1 - bodyWidth, midY - bodyHeight / 2, bodyWidth, bodyHeight);
    geometry.pointer =
        QPolygonF({QPointF(pointerLeft - 1, midY - 8), QPointF(size.width() - 1, midY),
                   QPointF(pointerLeft - 1, midY + 8)});
  } else {
    geometry.body = QRectF(pointerWidth - 1, midY - bodyHeight / 2, bodyWidth, bodyHeight);
    geometry.pointer = QPolygonF({QPointF(pointerWidth + 1, midY - 8), QPointF(1, midY),
                                  QPointF(pointerWidth + 1, midY + 8)});
  }
  return geometry;
}

BubbleTooltipView::BubbleTooltipView(const QString& message, BubbleColor color, BubbleSide side,
                                     QWidget* parent)
    : QWidget(parent), message_(message), color_(color), side_(side) {
  setAttribute(Qt::WA_TranslucentBackground);
  setOpaque(false);
}

void BubbleTooltipView::setOpaque(bool opaque) {
  opaque_ = opaque;
  if (opaque) {
    setGraphicsEffect(nullptr);
  } else if (!graphicsEffect()) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(MascotColors::bubbleShadow());
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
  }
  update();
}

QRegion BubbleTooltipView::outline() const {
  return QRegion(bubbleOutline(geometryFor(message_, side_, size())).toFillPolygon().toPolygon(),
                 Qt::WindingFill);
}

void BubbleTooltipView::setMessage(const QString& message) {
  message_ = message;
  update();
}

void BubbleTooltipView::setColor(BubbleColor color) {
  color_ = color;
  update();
}

void BubbleTooltipView::setSide(BubbleSide side) {
  side_ = side;
  update();
}

void BubbleTooltipView::paintEvent(QPaintEvent*) {
  const Geometry geometry = geometryFor(message_, side_, size());
  const MascotColors::Bubble colours = MascotColors::bubble(color_);
  QPainter painter(this);
  if (opaque_) {
    // Every pixel of the outline whole: a smoothed edge would be half clear, and show black.
    painter.setClipRegion(outline());
    painter.fillRect(rect(), colours.fill);
    painter.setClipping(false);
  } else {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(bubbleOutline(geometry), colours.fill);
  }
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(colours.text);
  const QFont font = messageFont();
  painter.setFont(font);
  const qreal lineHeight = QFontMetricsF(font).lineSpacing();
  QPointF origin = geometry.body.topLeft() + QPointF(horizontalInset, verticalInset);
  for (const QString& line : geometry.lines) {
    painter.drawText(
        QRectF(origin, QSizeF(geometry.body.width() - 2 * horizontalInset, lineHeight)),
        Qt::AlignLeading | Qt::AlignVCenter, line);
    origin.ry() += lineHeight;
  }
}
