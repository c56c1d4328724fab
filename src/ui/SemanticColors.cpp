#include "ui/SemanticColors.h"

#include "ui/ThemeManager.h"

#include <QtMath>

namespace {

// The lightbox is drawn over the dimmed window whatever the appearance.
QColor semanticLightboxBackdrop() {
  return QColor(0, 0, 0, qRound(255 * 0.72));
}
QColor semanticLightboxButtonFill() {
  return QColor(0, 0, 0, qRound(255 * 0.45));
}
QColor semanticLightboxButtonRim() {
  return QColor(255, 255, 255, qRound(255 * 0.18));
}
QColor semanticLightboxShadowLayer() {
  return QColor(0, 0, 0, 10);
}

}  // namespace

const SemanticColors& SemanticColors::light() {
  static const SemanticColors colors{
      .userBubbleBackground = QColor(0xF0F0F2),
      .aiBubbleBackground = QColor(0xFFFFFF),
      .bubbleToolBackground = QColor(0xF2F3F5),
      .surfaceBackground = QColor(0xF8F9FA),
      .statusTextColor = QColor(0x6C757D),
      .timelineLineColor = QColor(0xDEE2E6),
      .textSecondary = QColor(0x6C757D),
      .feishuBlue = QColor(0x1266F2),
      .codeString = QColor(0xC75B00),
      .codeKeyword = QColor(0xD6246E),
      .codeCopied = QColor(0x28A745),
      .artifactSheet = QColor(0x2E7D32),
      .artifactSheetTint = QColor(0xE8F5E9),
      .popoverSheen = QColor::fromRgbF(1, 1, 1, 0.55),
      .popoverRimTop = QColor::fromRgbF(1, 1, 1, 0.95),
      .popoverContactShadow = QColor::fromRgbF(0, 0, 0, 0.10),
      .lightboxBackdrop = semanticLightboxBackdrop(),
      .lightboxButtonFill = semanticLightboxButtonFill(),
      .lightboxButtonRim = semanticLightboxButtonRim(),
      .lightboxShadowLayer = semanticLightboxShadowLayer(),
  };
  return colors;
}

const SemanticColors& SemanticColors::dark() {
  static const SemanticColors colors{
      .userBubbleBackground = QColor(0x3A3A40),
      .aiBubbleBackground = QColor(0x1F303C),
      .bubbleToolBackground = QColor(0x2D2D2D),
      .surfaceBackground = QColor(0x2D2D2D),
      .statusTextColor = QColor(0xA0A0A0),
      .timelineLineColor = QColor(0x404040),
      .textSecondary = QColor(0xA0A0A0),
      .feishuBlue = QColor(0x1266F2),
      .codeString = QColor(0xFF9F0A),
      .codeKeyword = QColor(0xFF375F),
      .codeCopied = QColor(0x30D158),
      .artifactSheet = QColor(0x6FBF73),
      .artifactSheetTint = QColor(0x1B3320),
      .popoverSheen = QColor::fromRgbF(1, 1, 1, 0.055),
      .popoverRimTop = QColor::fromRgbF(1, 1, 1, 0.15),
      .popoverContactShadow = QColor::fromRgbF(0, 0, 0, 0.45),
      .lightboxBackdrop = semanticLightboxBackdrop(),
      .lightboxButtonFill = semanticLightboxButtonFill(),
      .lightboxButtonRim = semanticLightboxButtonRim(),
      .lightboxShadowLayer = semanticLightboxShadowLayer(),
  };
  return colors;
}

const SemanticColors& SemanticColors::forDarkMode(bool isDark) {
  return isDark ? dark() : light();
}

const SemanticColors& SemanticColors::current() {
  return forDarkMode(ThemeManager::shared().isDarkMode());
}
