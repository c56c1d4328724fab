#include "ui/PersonalCentreColors.h"

QColor PersonalCentreColors::status(quint32 rgb) {
  return QColor::fromRgb(QRgb(0xFF000000u | (rgb & 0xFFFFFFu)));
}
