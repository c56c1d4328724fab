#pragma once

#include <QColor>
#include <QString>

// The two colours a session output's row takes from its kind: the kind colour (symbol, tile
// border, hover arrow) and the tint of its icon tile. Sheets are green, which belongs to this
// view; the other kinds take the accent palette's violet, coral, amber and blue.
struct ArtifactKindColors {
  QColor colour;
  QColor tint;

  static ArtifactKindColors forKind(const QString& kind, bool isDark);
};
