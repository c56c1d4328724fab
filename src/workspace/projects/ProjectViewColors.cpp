#include "workspace/projects/ProjectViewColors.h"

namespace ProjectViewColors {

QColor primaryLabel(bool dark) {
  return dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
}
QColor secondaryLabel(bool dark) {
  return dark ? QColor(235, 235, 245, 153) : QColor(60, 60, 67, 153);
}
QColor errorRed(bool dark) {
  return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
}

QColor faded(QColor color, qreal opacity) {
  color.setAlphaF(color.alphaF() * opacity);
  return color;
}

QString rgba(const QColor& color, qreal opacity) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF() * opacity);
}

}  // namespace ProjectViewColors
