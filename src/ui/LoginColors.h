#pragma once

#include <QColor>

// The colours of the login window and the login controls. The brand panel looks the same in
// both appearances and the card is drawn light in both, so there is one instance only.
struct LoginColors {
  QColor brandGradientStart;  // sRGB (0.10, 0.14, 0.24): brand panel, top left
  QColor brandGradientEnd;    // sRGB (0.06, 0.09, 0.18): brand panel, bottom right
  QColor brandText;           // white: the product name, tagline and features (at their opacity)
  QColor brandGlow;           // white at 4 %: the larger faint circle of the brand panel
  QColor appIconShadow;       // black at 30 %: under the app icon
  QColor accent;              // the light accent: buttons, symbols, the smaller circle
  QColor onAccent;            // white: labels and spinners on the accent
  QColor surface;             // white: the card, the selected tab's tile, text boxes
  QColor cardShadow;          // black at 9 %
  QColor tabTileShadow;       // black at 8 %
  QColor ink;                 // sRGB (0.08, 0.08, 0.12): headings and the selected tab
  QColor subtitle;            // sRGB (0.50, 0.50, 0.55): subtitles, the fetching spinner
  QColor mutedText;           // sRGB (0.45, 0.45, 0.50): prefixes, idle tabs, notices
  QColor tabTrack;            // sRGB (0.92, 0.92, 0.94): behind the tabs
  QColor fieldBorder;         // sRGB (0.78, 0.78, 0.80): text boxes
  QColor placeholderFill;     // sRGB (0.96, 0.96, 0.97): a QR code being fetched
  QColor expiredGlyph;        // sRGB (0.60, 0.60, 0.65) at 60 %: an expired QR code
  QColor errorRed;            // error lines and symbols, at the opacity each gives
  QColor veil;                // black at 55 %: over a QR code being confirmed, the countdown
  QColor onVeil;              // white: text and spinner on the veil
  QColor countdownWarning;    // the desktop's orange: the last 30 seconds of a QR code

  static const LoginColors& light();
};
