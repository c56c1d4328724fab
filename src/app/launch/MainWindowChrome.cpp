#include "app/launch/MainWindowChrome.h"

#include <cstdlib>

namespace MainWindowChrome {

QString frameText(const QRect& frame) {
  return QStringLiteral("frame=(%1,%2,%3x%4)")
      .arg(frame.x())
      .arg(frame.y())
      .arg(frame.width())
      .arg(frame.height());
}

std::optional<QRect> frameToRestore(const std::optional<QRect>& remembered, const QRect& current,
                                    bool replayEnabled) {
  if (!replayEnabled || !remembered) return std::nullopt;
  const bool same = std::abs(remembered->x() - current.x()) < 1 &&
                    std::abs(remembered->y() - current.y()) < 1 &&
                    std::abs(remembered->width() - current.width()) < 1 &&
                    std::abs(remembered->height() - current.height()) < 1;
  if (same) return std::nullopt;
  return remembered;
}

}  // namespace MainWindowChrome
