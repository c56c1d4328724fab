#include "ui/LoginColors.h"

#include "ui/SystemColors.h"
#include "ui/Theme.h"

const LoginColors& LoginColors::light() {
  static const LoginColors colors{
      .brandGradientStart = QColor::fromRgbF(0.10f, 0.14f, 0.24f),
      .brandGradientEnd = QColor::fromRgbF(0.06f, 0.09f, 0.18f),
      .brandText = QColor(Qt::white),
      .brandGlow = QColor::fromRgbF(1, 1, 1, 0.04f),
      .appIconShadow = QColor::fromRgbF(0, 0, 0, 0.3f),
      .accent = Theme::light().accent,
      .onAccent = QColor(Qt::white),
      .surface = QColor(Qt::white),
      .cardShadow = QColor::fromRgbF(0, 0, 0, 0.09f),
      .tabTileShadow = QColor::fromRgbF(0, 0, 0, 0.08f),
      .ink = QColor::fromRgbF(0.08f, 0.08f, 0.12f),
      .subtitle = QColor::fromRgbF(0.5f, 0.5f, 0.55f),
      .mutedText = QColor::fromRgbF(0.45f, 0.45f, 0.5f),
      .tabTrack = QColor::fromRgbF(0.92f, 0.92f, 0.94f),
      .fieldBorder = QColor::fromRgbF(0.78f, 0.78f, 0.80f),
      .placeholderFill = QColor::fromRgbF(0.96f, 0.96f, 0.97f),
      .expiredGlyph = QColor::fromRgbF(0.6f, 0.6f, 0.65f, 0.6f),
      .errorRed = QColor::fromRgbF(1, 0.23f, 0.19f),
      .veil = QColor::fromRgbF(0, 0, 0, 0.55f),
      .onVeil = QColor(Qt::white),
      .countdownWarning = SystemColors::light().orange,
  };
  return colors;
}
