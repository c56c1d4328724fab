#include "ui/CountBadgeIcon.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

QIcon blueSquare() {
  QPixmap pixmap(64, 64);
  pixmap.fill(QColor(0x20, 0x40, 0xC0));
  return QIcon(pixmap);
}

// Counts the pixels of a rectangle that are near white.
int whitePixels(const QImage& image, const QRect& area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.red() > 200 && pixel.green() > 200 && pixel.blue() > 200) ++count;
    }
  return count;
}

TEST(CountBadgeIconTest, EverySizeShowsTheNumberOnARedDiscOverTheBaseIcon) {
  for (const qint64 count : {qint64(3), qint64(42), qint64(120)}) {
    const QIcon icon = countBadgeIcon(blueSquare(), count);
    ASSERT_EQ(icon.availableSizes().size(), 6) << count;
    for (const QSize& size : icon.availableSizes()) {
      SCOPED_TRACE(QStringLiteral("%1 at %2").arg(count).arg(size.width()).toStdString());
      const QImage image = icon.pixmap(size).toImage();
      const int side = size.width();
      const qreal disc = side * 0.62;
      const QRect badge = QRectF(side - disc, 0, disc, disc).toAlignedRect();
      // The disc's rim is red, the number inside it white, and the icon below it untouched.
      const QColor rim = image.pixelColor(int(side - disc / 2), int(disc * 0.93));
      EXPECT_GT(rim.red(), 200);
      EXPECT_LT(rim.green(), 120);
      EXPECT_GT(whitePixels(image, badge), 0);
      EXPECT_EQ(whitePixels(image, QRect(0, badge.bottom() + 1, side, side - badge.bottom() - 1)),
                0);
      EXPECT_EQ(image.pixelColor(1, side - 2).rgb(), QColor(0x20, 0x40, 0xC0).rgb());
    }
  }
}

TEST(CountBadgeIconTest, ALongerNumberIsDrawnSmallerSoItStaysInsideTheDisc) {
  const QImage one = countBadgeIcon(blueSquare(), 7).pixmap(64, 64).toImage();
  const QImage three = countBadgeIcon(blueSquare(), 120).pixmap(64, 64).toImage();
  const int side = 64;
  const qreal disc = side * 0.62;
  const QRect badge = QRectF(side - disc, 0, disc, disc).toAlignedRect();
  // No white outside the disc's square for either.
  for (const QImage& image : {one, three})
    EXPECT_EQ(whitePixels(image, QRect(0, 0, badge.left(), side)), 0);
  EXPECT_GT(whitePixels(three, badge), 0);
}

}  // namespace
