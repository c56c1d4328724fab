#include "ui/DesignTokens.h"

#include "ui/AppFont.h"

namespace DesignTokens {

const QFont& markdownBodyFont() {
  static const QFont font = appFont(15);
  return font;
}

const QFont& chatBodyFont() {
  static const QFont font = appFont(15);
  return font;
}

const QFont& chatMetaFont() {
  static const QFont font = appFont(15);
  return font;
}

const QFont& markdownStrongFont() {
  static const QFont font = appFont(15, QFont::DemiBold);
  return font;
}

const QFont& sheetTitleFont() {
  static const QFont font = appFont(20, QFont::DemiBold);
  return font;
}

const QFont& sectionTitleFont() {
  static const QFont font = appFont(16, QFont::DemiBold);
  return font;
}

const QFont& formTextFont() {
  static const QFont font = appFont(14);
  return font;
}

const QFont& labelFont() {
  static const QFont font = appFont(13, QFont::Medium);
  return font;
}

const QFont& captionFont() {
  static const QFont font = appFont(11, QFont::Medium);
  return font;
}

const QFont& microLabelFont() {
  static const QFont font = appFont(10, QFont::DemiBold);
  return font;
}

const ShadowToken& cardShadow() {
  static const ShadowToken shadow{QColor::fromRgbF(0, 0, 0, 0.12), 8, 0, 2};
  return shadow;
}

const ShadowToken& popoverShadow() {
  static const ShadowToken shadow{QColor::fromRgbF(0, 0, 0, 0.18), 24, 0, 8};
  return shadow;
}

const PressSpring& pressSpring() {
  static const PressSpring spring{0.42, 0.72, 0};
  return spring;
}

QColor selectionFill(bool isDark) {
  return isDark ? QColor::fromRgbF(1, 1, 1, 0.07) : QColor::fromRgbF(0, 0, 0, 0.07);
}

QColor hoverFill(bool isDark) {
  return isDark ? QColor::fromRgbF(1, 1, 1, 0.04) : QColor::fromRgbF(0, 0, 0, 0.04);
}

QColor quaternaryLabel(bool isDark) {
  return isDark ? QColor::fromRgbF(1, 1, 1, 0.1) : QColor::fromRgbF(0, 0, 0, 0.1);
}

QColor pillDangerRed() {
  return QColor(0xE5484D);
}

}  // namespace DesignTokens
