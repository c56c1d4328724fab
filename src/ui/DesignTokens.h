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

}  // namespace DesignTokens
