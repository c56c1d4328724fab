#include "chat/ui/ArtifactKindColors.h"

#include "ui/AccentPalette.h"

ArtifactKindColors ArtifactKindColors::forKind(const QString& kind, bool isDark) {
  const AccentPalette& accents = AccentPalette::forDarkMode(isDark);
  if (kind == QLatin1String("sheet"))
    return isDark ? ArtifactKindColors{QColor(0x6FBF73), QColor(0x1B3320)}
                  : ArtifactKindColors{QColor(0x2E7D32), QColor(0xE8F5E9)};
  if (kind == QLatin1String("base")) return {accents.violet, accents.violetSoft};
  if (kind == QLatin1String("image")) return {accents.coral, accents.coralSoft};
  if (kind == QLatin1String("minutes")) return {accents.amber, accents.amberSoft};
  return {accents.blue, accents.blueSoft};
}
