#include "features/travel/TravelStreamingText.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

TravelStreamingText::TravelStreamingText(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

TravelStreamingText::~TravelStreamingText() = default;

void TravelStreamingText::setText(const QString& text) {
  if (text == text_) return;
  const QStringList lines = text.split(u'\n');
  // Lines before the old text's last one are unchanged when the text only grew at its end.
  qsizetype keep = 0;
  if (text.startsWith(text_) && !paragraphs_.isEmpty())
    keep = std::min<qsizetype>(paragraphs_.size() - 1, lines.size());
  text_ = text;
  paragraphs_.resize(keep);
  for (qsizetype index = keep; index < lines.size(); ++index) {
    auto layout = std::make_shared<QTextLayout>(lines.at(index), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    paragraphs_.append(Paragraph{layout, 0});
  }
  if (laidWidth_ >= 0) layOut(keep, laidWidth_);
  updateGeometry();
  update();
}

void TravelStreamingText::setTextColor(const QColor& color) {
  color_ = color;
  update();
}

void TravelStreamingText::layOut(qsizetype first, int width) const {
  const qreal lineSpacing = QFontMetricsF(font()).lineSpacing();
  for (qsizetype index = first; index < paragraphs_.size(); ++index) {
    QTextLayout& layout = *paragraphs_[index].layout;
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      line.setPosition(QPointF(0, height));
      height += lineSpacing;
    }
    layout.endLayout();
    paragraphs_[index].height = std::max(height, lineSpacing);
  }
  laidWidth_ = width;
}

qreal TravelStreamingText::totalHeight() const {
  qreal height = 0;
  for (const Paragraph& paragraph : paragraphs_) height += paragraph.height;
  return height;
}

int TravelStreamingText::heightForWidth(int width) const {
  if (width != laidWidth_) layOut(0, width);
  return int(std::ceil(totalHeight()));
}

QSize TravelStreamingText::sizeHint() const {
  return {200, heightForWidth(laidWidth_ > 0 ? laidWidth_ : 200)};
}

void TravelStreamingText::resizeEvent(QResizeEvent* event) {
  if (width() != laidWidth_) layOut(0, width());
  QWidget::resizeEvent(event);
}

void TravelStreamingText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    const QString text = std::exchange(text_, QString());
    paragraphs_.clear();
    setText(text);
  }
  QWidget::changeEvent(event);
}

void TravelStreamingText::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setPen(color_);
  const QRectF visible = event->rect();
  qreal top = 0;
  for (const Paragraph& paragraph : std::as_const(paragraphs_)) {
    if (top + paragraph.height >= visible.top() && top <= visible.bottom())
      paragraph.layout->draw(&painter, QPointF(0, top));
    top += paragraph.height;
  }
}
