#include "chat/ui/ArtifactKindColors.h"

#include "ui/AccentPalette.h"
#include "ui/SemanticColors.h"

ArtifactKindColors ArtifactKindColors::forKind(const QString& kind, bool isDark) {
  const AccentPalette& accents = AccentPalette::forDarkMode(isDark);
  if (kind == QLatin1String("sheet")) {
    const SemanticColors& semantic = SemanticColors::forDarkMode(isDark);
    return {semantic.artifactSheet, semantic.artifactSheetTint};
  }
  if (kind == QLatin1String("base")) return {accents.violet, accents.violetSoft};
  if (kind == QLatin1String("image")) return {accents.coral, accents.coralSoft};
  if (kind == QLatin1String("minutes")) return {accents.amber, accents.amberSoft};
  return {accents.blue, accents.blueSoft};
}
