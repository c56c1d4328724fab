#include "ui/AppFont.h"

#include <QApplication>

namespace {

// Qt resolves point sizes at 96 logical DPI; design sizes are logical pixels.
constexpr qreal kPointsPerPixel = 72.0 / 96.0;

}  // namespace

QString appFontFamily() {
  return QStringLiteral("Noto Sans CJK SC");
}

QFont::Weight appFontFaceWeight(QFont::Weight requested) {
  switch (requested) {
    case QFont::Thin:
    case QFont::ExtraLight:
      return QFont::Thin;
    case QFont::Light:
      return QFont::Light;
    case QFont::Medium:
      return QFont::Medium;
    // The family has no semibold face; asked for 600, Qt would embolden Medium by itself.
    case QFont::DemiBold:
    case QFont::Bold:
    case QFont::ExtraBold:
    case QFont::Black:
      return QFont::Bold;
    default:
      return QFont::Normal;
  }
}

QFont appFont(qreal size, QFont::Weight weight) {
  QFont font(appFontFamily());
  font.setPointSizeF(size * kPointsPerPixel);
  font.setWeight(appFontFaceWeight(weight));
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

QFont appLabelFont(qreal size, QFont::Weight weight) {
  QFont font = appFont(size, weight);
  font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
  return font;
}

QFont appFixedWidthFont(qreal size, QFont::Weight weight) {
  QFont font = appFont(size, weight);
  font.setFamily(QStringLiteral("Noto Sans Mono CJK SC"));
  font.setStyleHint(QFont::Monospace);
  return font;
}

void registerAppFonts() {
  QApplication::setFont(appFont(13));
}
