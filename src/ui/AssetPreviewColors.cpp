#include "ui/AssetPreviewColors.h"

#include "ui/Theme.h"
#include "ui/WithOpacity.h"

AssetPreviewColors AssetPreviewColors::forDarkMode(bool isDark) {
  const Theme& theme = isDark ? Theme::dark() : Theme::light();
  return AssetPreviewColors{
      .backdrop = withOpacity(Qt::black, 0.72),
      .text = Qt::white,
      .dimText = withOpacity(Qt::white, 0.8),
      .warning = QColor::fromRgbF(1.0, 0.8, 0.0),
      .fileBackground = Qt::white,
      .playerBackground = theme.background,
  };
}
