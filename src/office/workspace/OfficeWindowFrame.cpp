#include "office/workspace/OfficeWindowFrame.h"

#include <algorithm>

namespace {

QRect clampedInto(const QRect& rect, const QRect& area) {
  const int width = std::min(rect.width(), area.width());
  const int height = std::min(rect.height(), area.height());
  const int x = std::min(std::max(rect.x(), area.x()), area.x() + area.width() - width);
  const int y = std::min(std::max(rect.y(), area.y()), area.y() + area.height() - height);
  return {x, y, width, height};
}

}  // namespace

QRect placeOfficeWindow(const QRect& current, const QSize& minimum,
                        const std::optional<QRect>& mainFrame, const QRect& area) {
  if (area.isEmpty()) return current;
  QRect fallback = mainFrame.value_or(QRect());
  if (!mainFrame) {
    const QSize size(area.width() * 9 / 10, area.height() * 9 / 10);
    fallback = QRect(area.x() + (area.width() - size.width()) / 2,
                     area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
  }
  fallback.setWidth(std::min(std::max(fallback.width(), minimum.width()), area.width()));
  fallback.setHeight(std::min(std::max(fallback.height(), minimum.height()), area.height()));
  fallback = clampedInto(fallback, area);
  if (current.width() >= fallback.width() && current.height() >= fallback.height())
    return clampedInto(current, area);
  const QRect grown(fallback.topLeft(),
                    QSize(std::min(std::max(current.width(), fallback.width()), area.width()),
                          std::min(std::max(current.height(), fallback.height()), area.height())));
  return clampedInto(grown, area);
}
