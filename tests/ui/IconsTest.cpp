#include "ui/Icons.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// The most-inked pixel of an image, so a tint can be read off a line drawing.
QColor strongestPixel(const QImage& image) {
  QColor best(Qt::transparent);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y).alpha() > best.alpha()) best = image.pixelColor(x, y);
  return best;
}

TEST(IconsTest, EverySymbolOfTheTableHasItsFileInTheResources) {
  ASSERT_FALSE(Icons::symbolNames().isEmpty());
  for (const QString& name : Icons::symbolNames()) {
    SCOPED_TRACE(name.toStdString());
    // Drawing the first icon initialises the resource.
    EXPECT_FALSE(Icons::pixmap(name, Qt::black, 16).isNull());
    EXPECT_TRUE(QFile::exists(Icons::fileName(name)));
  }
  for (const char* name : {"xmark", "minus", "arrow.up.left.and.arrow.down.right",
                           "arrow.down.right.and.arrow.up.left", "chevron.right", "checkmark",
                           "plus", "magnifyingglass", "gearshape", "doc.on.doc", "trash", "folder",
                           "doc", "photo", "arrow.clockwise", "arrow.down.circle.fill"})
    EXPECT_FALSE(Icons::fileName(QString::fromLatin1(name)).isEmpty()) << name;
  EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/x.svg")));
}

TEST(IconsTest, DrawsInTheColourAsked) {
  const QImage red = Icons::pixmap(QStringLiteral("plus"), QColor(0xE5484D), 24).toImage();
  EXPECT_EQ(strongestPixel(red).rgb(), QColor(0xE5484D).rgb());
  const QImage blue = Icons::pixmap(QStringLiteral("plus"), QColor(0x0084FF), 24).toImage();
  EXPECT_EQ(strongestPixel(blue).rgb(), QColor(0x0084FF).rgb());
  // The colour's alpha becomes the drawing's opacity.
  const QImage faint =
      Icons::pixmap(QStringLiteral("plus"), QColor::fromRgbF(0, 0, 0, 0.5), 24).toImage();
  EXPECT_NEAR(strongestPixel(faint).alphaF(), 0.5, 0.02);
}

TEST(IconsTest, SizesAndScales) {
  const QPixmap sharp = Icons::pixmap(QStringLiteral("xmark"), Qt::black, 16, 2);
  EXPECT_EQ(sharp.size(), QSize(32, 32));
  EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(16, 16));
  const QIcon icon = Icons::icon(QStringLiteral("folder"), Qt::black, 20);
  EXPECT_EQ(icon.availableSizes().size(), 2);
  // A thicker line inks more of the square.
  auto ink = [](const QImage& image) {
    qint64 total = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) total += qAlpha(image.pixel(x, y));
    return total;
  };
  EXPECT_GT(ink(Icons::pixmap(QStringLiteral("minus"), Qt::black, 24, 1, 3).toImage()),
            ink(Icons::pixmap(QStringLiteral("minus"), Qt::black, 24, 1, 2).toImage()));
}

TEST(IconsTest, AnUnknownNameDrawsNothing) {
  EXPECT_TRUE(Icons::fileName(QStringLiteral("no.such.symbol")).isEmpty());
  EXPECT_TRUE(Icons::pixmap(QStringLiteral("no.such.symbol"), Qt::black, 16).isNull());
  EXPECT_TRUE(Icons::icon(QStringLiteral("no.such.symbol"), Qt::black).isNull());
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  EXPECT_FALSE(
      Icons::paint(painter, QStringLiteral("no.such.symbol"), QRectF(0, 0, 16, 16), Qt::black));
  EXPECT_TRUE(Icons::paint(painter, QStringLiteral("xmark"), QRectF(0, 0, 16, 16), Qt::black));
  painter.end();
  EXPECT_GT(strongestPixel(image).alpha(), 200);
}

}  // namespace
