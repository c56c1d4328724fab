#include "ui/BlueprintColors.h"

#include "ui/ColorFromHex.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/WithOpacity.h"

BlueprintColors BlueprintColors::forDarkMode(bool isDark) {
  const Theme& theme = isDark ? Theme::dark() : Theme::light();
  const SystemColors& system = SystemColors::forDarkMode(isDark);
  return BlueprintColors{
      .windowBackground = theme.background,
      .controlBackground = system.controlBackground,
      .textBackground = theme.surfaceBackground,
      .label = theme.label,
      .secondaryLabel = theme.secondaryLabel,
      .tertiaryLabel = theme.tertiaryLabel,
      .quaternaryLabel = theme.quaternaryLabel,
      .separator = theme.border,
      .purple = system.purple,
      .onAccent = Qt::white,
      .imageButton = colorFromSixHexDigits(QStringLiteral("1F2937")).value_or(Qt::black),
      .userBubble = withOpacity(system.purple, 0.15),
      .chipFill = withOpacity(theme.label, 0.05),
      .hoverFill = withOpacity(theme.label, 0.05),
      .activeFill = withOpacity(system.purple, 0.08),
      .cardVeil = withOpacity(Qt::black, 0.35),
      .hoverBorder = withOpacity(system.purple, 0.8),
      .overlayText = Qt::white,
      .overlaySymbol = withOpacity(Qt::white, 0.8),
      .overlayDisabled = withOpacity(Qt::white, 0.3),
      .viewerBackdrop = withOpacity(Qt::black, 0.75),
      .shadow = withOpacity(Qt::black, 0.2),
      .destructive = theme.destructive,
  };
}
