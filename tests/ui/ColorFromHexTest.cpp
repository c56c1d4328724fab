#include "ui/ColorFromHex.h"

#include <QColor>
#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(ColorFromHex, DigitCountsAndSurroundings) {
  const struct {
    const char* text;
    QColor expected;
  } cases[] = {
      {"#FFF", QColor::fromRgb(255, 255, 255)},
      {"#1a2", QColor::fromRgb(0x11, 0xAA, 0x22)},
      {"80FF0000", QColor::fromRgb(255, 0, 0, 128)},
      {"#12345", QColor::fromRgb(0, 0, 0)},
      {"  #336699  ", QColor::fromRgb(0x33, 0x66, 0x99)},
      {"336699", QColor::fromRgb(0x33, 0x66, 0x99)},
      {"(#00ff00)", QColor::fromRgb(0, 255, 0)},
      {"", QColor::fromRgb(0, 0, 0)},
      // Six characters that stop being hexadecimal read as far as they are.
      {"12zz00", QColor::fromRgb(0, 0, 0x12)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(colorFromHex(QString::fromUtf8(c.text)).rgba(), c.expected.rgba()) << c.text;
  }
}

}  // namespace
