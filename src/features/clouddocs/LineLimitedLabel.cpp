#include "features/clouddocs/LineLimitedLabel.h"

#include <QTextLayout>

LineLimitedLabel::LineLimitedLabel(int maxLines, QWidget* parent)
    : QLabel(parent), maxLines_(maxLines) {
  setWordWrap(true);
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void LineLimitedLabel::setFullText(const QString& text) {
  full_ = text;
  refresh();
}

void LineLimitedLabel::setMaxLines(int lines) {
  maxLines_ = lines;
  refresh();
}

QString LineLimitedLabel::shownText(int width) const {
  if (maxLines_ <= 0 || width <= 0) return full_;
  QTextLayout layout(full_, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QList<QTextLine> lines;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    lines.append(line);
  }
  layout.endLayout();
  if (lines.size() <= maxLines_) return full_;
  const QTextLine& last = lines.at(maxLines_ - 1);
  const QString head = full_.left(last.textStart());
  const QString tail = full_.mid(last.textStart()).simplified();
  return head + fontMetrics().elidedText(tail, Qt::ElideRight, width);
}

void LineLimitedLabel::refresh() {
  setText(shownText(contentsRect().width() > 0 ? contentsRect().width() : 200));
  updateGeometry();
}

int LineLimitedLabel::heightForWidth(int width) const {
  const QString text = shownText(width);
  const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, width, 100000),
                                                  Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
  return bounds.height();
}

QSize LineLimitedLabel::sizeHint() const {
  const int width = qMax(contentsRect().width(), 120);
  return {width, heightForWidth(width)};
}

QSize LineLimitedLabel::minimumSizeHint() const {
  return {40, fontMetrics().height()};
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  const QString shown = shownText(contentsRect().width());
  if (shown != text()) setText(shown);
}
