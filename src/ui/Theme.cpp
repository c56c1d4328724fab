#include "ui/Theme.h"

#include "state/BubbleColor.h"
#include "ui/WithOpacity.h"

#include <QPalette>

const Theme& Theme::light() {
  static const Theme theme{
      .primary = QColor(0x0084FF),
      .secondary = QColor(0x0066CC),
      .background = QColor(0xF5F5F5),
      .surfaceBackground = QColor(0xFFFFFF),
      .text = QColor(0x212529),
      .textSecondary = QColor(0x73737A),
      .accent = QColor(0x0084FF),
      .floatingBallGradient = {QColor(0x0084FF), QColor(0x0066CC)},
      .bubbleInfo = {QColor(0xE3F2FD), QColor(0x1565C0)},
      .bubbleSuccess = {QColor(0xE8F5E9), QColor(0x2E7D32)},
      .bubbleWarning = {QColor(0xFFF3E0), QColor(0xE65100)},
      .bubbleError = {QColor(0xFFEBEE), QColor(0xC62828)},
      .shadow = QColor::fromRgbF(0, 0, 0, 0.1),
      .border = QColor(0xDEE2E6),
      .destructive = QColor(0xE5484D),
      .label = QColor(0, 0, 0, 217),
      .secondaryLabel = QColor(60, 60, 67, 153),
      .tertiaryLabel = QColor(60, 60, 67, 77),
      .quaternaryLabel = QColor(0, 0, 0, 26),
      .selectionFill = QColor(0, 0, 0, 18),
      .hoverFill = QColor(0, 0, 0, 10),
      .systemAccent = QColor(0x007AFF),
      .systemRed = QColor(0xFF3B30),
  };
  return theme;
}

const Theme& Theme::dark() {
  static const Theme theme{
      .primary = QColor(0x3B9EFF),
      .secondary = QColor(0x1A7FE0),
      .background = QColor(0x141414),
      .surfaceBackground = QColor(0x202020),
      .text = QColor(0xE8E8E8),
      .textSecondary = QColor(0xA0A0A0),
      .accent = QColor(0x3B9EFF),
      .floatingBallGradient = {QColor(0x3B9EFF), QColor(0x1A7FE0)},
      .bubbleInfo = {QColor(0x1E3A5F), QColor(0x90CAF9)},
      .bubbleSuccess = {QColor(0x1B5E20), QColor(0xA5D6A7)},
      .bubbleWarning = {withOpacity(QColor(0xE65100), 0.3), QColor(0xFFB74D)},
      .bubbleError = {withOpacity(QColor(0xB71C1C), 0.3), QColor(0xEF5350)},
      .shadow = QColor::fromRgbF(0, 0, 0, 0.3),
      .border = QColor(0x404040),
      .destructive = QColor(0xEC5D5E),
      .label = QColor(255, 255, 255, 217),
      .secondaryLabel = QColor(235, 235, 245, 153),
      .tertiaryLabel = QColor(235, 235, 245, 77),
      .quaternaryLabel = QColor(255, 255, 255, 26),
      .selectionFill = QColor(255, 255, 255, 18),
      .hoverFill = QColor(255, 255, 255, 10),
      .systemAccent = QColor(0x0A84FF),
      .systemRed = QColor(0xFF453A),
  };
  return theme;
}

QPalette Theme::palette() const {
  QPalette palette;
  const bool isDark = background.lightness() < 128;
  palette.setColor(QPalette::Window, background);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, surfaceBackground);
  palette.setColor(QPalette::AlternateBase, background);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, surfaceBackground);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, Qt::white);
  palette.setColor(QPalette::Highlight, primary);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, primary);
  palette.setColor(QPalette::LinkVisited, secondary);
  palette.setColor(QPalette::PlaceholderText, textSecondary);
  palette.setColor(QPalette::ToolTipBase, surfaceBackground);
  palette.setColor(QPalette::ToolTipText, text);
  // The bevel roles: Fusion draws frames and separators with them.
  palette.setColor(QPalette::Light, isDark ? surfaceBackground.lighter(130) : Qt::white);
  palette.setColor(QPalette::Midlight, isDark ? surfaceBackground.lighter(115) : background);
  palette.setColor(QPalette::Mid, border);
  palette.setColor(QPalette::Dark, isDark ? border.darker(130) : border.darker(120));
  palette.setColor(QPalette::Shadow, isDark ? QColor(Qt::black) : QColor(0x9A9A9A));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, textSecondary);
  palette.setColor(QPalette::Disabled, QPalette::Highlight, border);
  return palette;
}

const BubbleThemeColor& Theme::bubble(BubbleColor kind) const {
  switch (kind) {
    case BubbleColor::success:
      return bubbleSuccess;
    case BubbleColor::warning:
      return bubbleWarning;
    case BubbleColor::error:
      return bubbleError;
    case BubbleColor::info:
      break;
  }
  return bubbleInfo;
}
