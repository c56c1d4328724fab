#pragma once

#include "ui/PressSpring.h"
#include "ui/ShadowToken.h"

#include <QColor>
#include <QFont>

// The shared fonts, shadows, motion and fills of every view. Each is made once, on first use.
namespace DesignTokens {

// Fonts. The three 15-point regular fonts are the same font; they stay separate names because
// different views use them.
const QFont& markdownBodyFont();    // 15 regular: Markdown text and list blocks, streaming text
const QFont& chatBodyFont();        // 15 regular: composer, chat panel, message rows
const QFont& chatMetaFont();        // 15 regular: fold toggles, copy labels, counts in chat
const QFont& markdownStrongFont();  // 15 semibold: emphasis in chat list blocks
const QFont& sheetTitleFont();      // 20 semibold: sheet titles
const QFont& sectionTitleFont();    // 16 semibold: setup sheet and settings section titles
const QFont& formTextFont();        // 14 regular: sheets, settings rows, sidebar forms
const QFont& labelFont();           // 13 medium: labels and buttons; base of the pill button
const QFont& captionFont();         // 11 medium: captions and hints
const QFont& microLabelFont();      // 10 semibold: small labels of the task board's form kit

// Black 12 %, radius 8, offset (0, 2): suggestion cards of the empty chat.
const ShadowToken& cardShadow();
// Black 18 %, radius 24, offset (0, 8): popovers of session outputs.
const ShadowToken& popoverShadow();
// Response 0.42 s, damping 0.72: press feedback.
const PressSpring& pressSpring();

// The primary text colour of the appearance (black in light, white in dark) at 7 %: the
// selected sidebar row.
QColor selectionFill(bool isDark);
// The same colour at 4 %: a hovered sidebar row that is not selected.
QColor hoverFill(bool isDark);
// The same colour at 10 %: the faintest label colour, for placeholder symbols, faint discs
// and the window buttons of an inactive window.
QColor quaternaryLabel(bool isDark);
// E5484D: the danger pill.
QColor pillDangerRed();

// The login window. Its card is drawn in the light appearance in both modes, so these colours
// have no dark variant.
QColor loginBrandGradientStart();   // sRGB (0.10, 0.14, 0.24): brand panel, top left
QColor loginBrandGradientEnd();     // sRGB (0.06, 0.09, 0.18): brand panel, bottom right
QColor loginInk();                  // sRGB (0.08, 0.08, 0.12): headings and the selected tab
QColor loginSubtitle();             // sRGB (0.50, 0.50, 0.55): subtitles, the fetching spinner
QColor loginMutedText();            // sRGB (0.45, 0.45, 0.50): prefixes, idle tabs, notices
QColor loginTabTrack();             // sRGB (0.92, 0.92, 0.94): behind the tabs
QColor loginFieldBorder();          // sRGB (0.78, 0.78, 0.80): text boxes
QColor loginPlaceholderFill();      // sRGB (0.96, 0.96, 0.97): a QR code being fetched
QColor loginExpiredGlyph();         // sRGB (0.60, 0.60, 0.65) at 60 %: an expired QR code
QColor loginErrorRed(qreal alpha);  // red at `alpha`: error lines and symbols

}  // namespace DesignTokens
