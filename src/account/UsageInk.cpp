#include "account/UsageInk.h"

#include "ui/SystemColors.h"
#include "ui/Theme.h"

namespace {

const Theme& usageTheme(bool isDark) {
  return isDark ? Theme::dark() : Theme::light();
}

}  // namespace

namespace UsageInks {

UsageInk primaryText() {
  return [](bool isDark) { return usageTheme(isDark).text; };
}

UsageInk secondaryText() {
  return [](bool isDark) { return usageTheme(isDark).textSecondary; };
}

UsageInk accent() {
  return [](bool isDark) { return usageTheme(isDark).accent; };
}

UsageInk blue() {
  return [](bool isDark) { return SystemColors::forDarkMode(isDark).blue; };
}

UsageInk purple() {
  return [](bool isDark) { return SystemColors::forDarkMode(isDark).purple; };
}

UsageInk red() {
  return [](bool isDark) { return SystemColors::forDarkMode(isDark).red; };
}

UsageInk controlBackground() {
  return [](bool isDark) { return SystemColors::forDarkMode(isDark).controlBackground; };
}

UsageInk divider() {
  return [](bool isDark) { return usageTheme(isDark).border; };
}

UsageInk faded(UsageInk ink, qreal opacity) {
  return [ink = std::move(ink), opacity](bool isDark) {
    QColor color = ink(isDark);
    color.setAlphaF(color.alphaF() * opacity);
    return color;
  };
}

UsageInk redOr(bool alarm, UsageInk otherwise) {
  return alarm ? red() : std::move(otherwise);
}

}  // namespace UsageInks
