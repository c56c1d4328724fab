#include "ui/FlowLayoutPublic.h"

#include <QWidget>

FlowLayoutPublic::FlowLayoutPublic(QWidget* parent, int spacing)
    : QLayout(parent), spacing_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayoutPublic::~FlowLayoutPublic() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

QSize FlowLayoutPublic::sizeThatFits(const QList<QSize>& sizes, std::optional<int> width,
                                     int spacing) {
  int x = 0;
  int y = 0;
  int rowHeight = 0;
  for (const QSize& size : sizes) {
    if (width && x + size.width() > *width && x > 0) {
      y += rowHeight + spacing;
      x = 0;
      rowHeight = 0;
    }
    x += size.width() + spacing;
    rowHeight = std::max(rowHeight, size.height());
  }
  const int height = y + rowHeight;
  if (width) return QSize(*width, height);
  return QSize(std::max(x - spacing, 0), height);
}

QList<QRect> FlowLayoutPublic::placements(const QList<QSize>& sizes, const QRect& bounds,
                                          int spacing) {
  QList<QRect> result;
  result.reserve(sizes.size());
  int x = bounds.left();
  int y = bounds.top();
  int rowHeight = 0;
  for (const QSize& size : sizes) {
    if ((x - bounds.left()) + size.width() > bounds.width() && x > bounds.left()) {
      x = bounds.left();
      y += rowHeight + spacing;
      rowHeight = 0;
    }
    result.append(QRect(QPoint(x, y), size));
    x += size.width() + spacing;
    rowHeight = std::max(rowHeight, size.height());
  }
  return result;
}

int FlowLayoutPublic::spacing() const {
  return spacing_;
}

void FlowLayoutPublic::setSpacing(int spacing) {
  spacing_ = spacing;
  invalidate();
}

void FlowLayoutPublic::addItem(QLayoutItem* item) {
  items_.append(item);
}

int FlowLayoutPublic::count() const {
  return int(items_.size());
}

QLayoutItem* FlowLayoutPublic::itemAt(int index) const {
  return items_.value(index);
}

QLayoutItem* FlowLayoutPublic::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

Qt::Orientations FlowLayoutPublic::expandingDirections() const {
  return {};
}

bool FlowLayoutPublic::hasHeightForWidth() const {
  return true;
}

int FlowLayoutPublic::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  const int inner = width - margins.left() - margins.right();
  return sizeThatFits(itemSizes(), inner, spacing_).height() + margins.top() + margins.bottom();
}

QSize FlowLayoutPublic::sizeHint() const {
  const QMargins margins = contentsMargins();
  return sizeThatFits(itemSizes(), std::nullopt, spacing_) +
         QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayoutPublic::minimumSize() const {
  // Narrow enough for the widest item alone; narrower still, items overflow rather than shrink.
  QSize size;
  for (const QSize& item : itemSizes()) size = size.expandedTo(item);
  const QMargins margins = contentsMargins();
  return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayoutPublic::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QList<QLayoutItem*> shown = shownItems();
  const QList<QRect> places = placements(itemSizes(), contentsRect(), spacing_);
  for (qsizetype i = 0; i < shown.size(); ++i) shown.at(i)->setGeometry(places.at(i));
}

QList<QLayoutItem*> FlowLayoutPublic::shownItems() const {
  // Hidden widgets take no room.
  QList<QLayoutItem*> shown;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) shown.append(item);
  return shown;
}

QList<QSize> FlowLayoutPublic::itemSizes() const {
  QList<QSize> sizes;
  for (const QLayoutItem* item : shownItems()) sizes.append(item->sizeHint());
  return sizes;
}
