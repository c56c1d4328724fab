#include "account/FeishuQRLoginManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kPixels = FeishuQRLoginManager::qrModulePixels;

// The image read back as a grid of cells of kPixels a side.
class ModuleGrid {
 public:
  explicit ModuleGrid(const QImage& image)
      : image_(image.convertToFormat(QImage::Format_RGB32)), cells_(image_.width() / kPixels) {}

  int cells() const { return cells_; }
  // Whether every cell is all black or all white.
  bool cellsAreUniform() const {
    for (int y = 0; y < image_.height(); ++y) {
      for (int x = 0; x < image_.width(); ++x) {
        const QRgb pixel = image_.pixel(x, y);
        if (pixel != qRgb(0, 0, 0) && pixel != qRgb(255, 255, 255)) return false;
        if (pixel != image_.pixel(x - x % kPixels, y - y % kPixels)) return false;
      }
    }
    return true;
  }
  // A module of the symbol, whose first module sits inside the one-module border.
  bool dark(int column, int row) const {
    return image_.pixel((column + 1) * kPixels, (row + 1) * kPixels) == qRgb(0, 0, 0);
  }
  bool borderIsLight() const {
    for (int i = 0; i < cells_; ++i) {
      for (const auto& [x, y] : {std::pair{i, 0}, {i, cells_ - 1}, {0, i}, {cells_ - 1, i}})
        if (image_.pixel(x * kPixels, y * kPixels) != qRgb(255, 255, 255)) return false;
    }
    return true;
  }

 private:
  QImage image_;
  int cells_ = 0;
};

// A finder pattern with its top-left module at `column`, `row`: a dark ring, a light ring and
// a dark 3×3 centre.
bool isFinderPattern(const ModuleGrid& grid, int column, int row) {
  for (int dy = 0; dy < 7; ++dy) {
    for (int dx = 0; dx < 7; ++dx) {
      const bool ring = std::max(std::abs(dx - 3), std::abs(dy - 3)) == 2;
      if (grid.dark(column + dx, row + dy) == ring) return false;
    }
  }
  return true;
}

// The 15 format bits, the first copy beside the top-left finder, the second split between the
// two others.
int formatBits(const ModuleGrid& grid, int size, bool secondCopy) {
  int bits = 0;
  for (int i = 0; i < 15; ++i) {
    std::pair<int, int> at;  // column, row
    if (!secondCopy) {
      at = i < 6    ? std::pair{8, i}
           : i < 8  ? std::pair{8, i + 1}
           : i == 8 ? std::pair{7, 8}
                    : std::pair{14 - i, 8};
    } else {
      at = i < 8 ? std::pair{size - 1 - i, 8} : std::pair{8, size - 15 + i};
    }
    if (grid.dark(at.first, at.second)) bits |= 1 << i;
  }
  return bits;
}

// The format word for 5 data bits: its BCH code and the fixed mask.
int encodedFormat(int data) {
  int remainder = data;
  for (int i = 0; i < 10; ++i) remainder = (remainder << 1) ^ ((remainder >> 9) * 0x537);
  return ((data << 10) | remainder) ^ 0x5412;
}

TEST(FeishuQRCodeImage, DrawsASymbolOfLevelM) {
  const QList<QString> texts = {
      "https://open.feishu.example/qr?code=7",
      "café ü ß",
      "https://open.feishu.example/accounts/auth_login/qr?session=" + QString(240, u'x'),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.left(40).toStdString());
    const QImage image = FeishuQRLoginManager::makeQRCodeImage(text);
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), image.height());
    ASSERT_EQ(image.width() % kPixels, 0);
    const ModuleGrid grid(image);
    ASSERT_TRUE(grid.cellsAreUniform());
    EXPECT_TRUE(grid.borderIsLight());

    // A symbol of version v has 17 + 4v modules a side.
    const int size = grid.cells() - 2;
    ASSERT_EQ((size - 17) % 4, 0) << size;
    EXPECT_GE(size, 21);
    EXPECT_LE(size, 177);
    EXPECT_TRUE(isFinderPattern(grid, 0, 0));
    EXPECT_TRUE(isFinderPattern(grid, size - 7, 0));
    EXPECT_TRUE(isFinderPattern(grid, 0, size - 7));
    EXPECT_TRUE(grid.dark(8, size - 8));

    // Both copies of the format agree and carry a valid code whose level bits say M (00).
    const int format = formatBits(grid, size, false);
    EXPECT_EQ(formatBits(grid, size, true), format);
    const int data = (format ^ 0x5412) >> 10;
    EXPECT_EQ(encodedFormat(data), format);
    EXPECT_EQ(data >> 3, 0);
  }
}

TEST(FeishuQRCodeImage, NoImageForTextOutsideLatin1) {
  for (const QString& text : {QString("https://登录.example/qr"), QString("qr 😀")})
    EXPECT_TRUE(FeishuQRLoginManager::makeQRCodeImage(text).isNull()) << text.toStdString();
}

}  // namespace
