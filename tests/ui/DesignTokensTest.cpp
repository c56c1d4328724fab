#include "ui/AccentPalette.h"
#include "ui/AppFont.h"
#include "ui/ChromeColumnBackground.h"
#include "ui/DesignTokens.h"
#include "ui/PelkoControlColors.h"
#include "ui/SemanticColors.h"
#include "ui/ShadowToken.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(AppFontTest, WeightsCollapseToTheFacesOfTheFamily) {
  const struct {
    QFont::Weight requested;
    QFont::Weight face;
  } cases[] = {
      {QFont::Thin, QFont::Thin},     {QFont::ExtraLight, QFont::Thin},
      {QFont::Light, QFont::Light},   {QFont::Normal, QFont::Normal},
      {QFont::Medium, QFont::Medium}, {QFont::DemiBold, QFont::Bold},
      {QFont::Bold, QFont::Bold},     {QFont::ExtraBold, QFont::Bold},
      {QFont::Black, QFont::Bold},    {QFont::Weight(450), QFont::Normal},
  };
  for (const auto& c : cases) EXPECT_EQ(appFontFaceWeight(c.requested), c.face) << c.requested;
}

TEST(AppFontTest, NamesTheInstalledFamilyAtLogicalPixelSizes) {
  const QFont font = appFont(13, QFont::DemiBold);
  EXPECT_EQ(font.family(), QStringLiteral("Noto Sans CJK SC"));
  EXPECT_EQ(font.weight(), QFont::Bold);
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Noto Sans CJK SC"))
      << "the font comes from Debian's fonts-noto-cjk";
  // 13 and 13.5 are different sizes, not rounded to one.
  EXPECT_NE(appFont(13).pointSizeF(), appFont(13.5).pointSizeF());
  EXPECT_EQ(QFontInfo(appFont(20)).pixelSize(), 20);
}

TEST(AppFontTest, FixedWidthVariantIsMonospacedAtTheSameSize) {
  const QFont font = appFixedWidthFont(12, QFont::DemiBold);
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Noto Sans Mono CJK SC"));
  EXPECT_EQ(font.pointSizeF(), appFont(12).pointSizeF());
  EXPECT_EQ(font.weight(), QFont::Bold);
  const QFontMetricsF metrics(font);
  EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("1")),
            metrics.horizontalAdvance(QStringLiteral("8")));
}

TEST(AppFontTest, EachWeightDrawsInAFaceOfItsOwn) {
  // Regular and Bold come from fonts-noto-cjk, the lighter and medium faces from
  // fonts-noto-cjk-extra; the family has no semibold face, so semibold draws in Bold.
  const struct {
    QFont::Weight requested;
    int drawn;
  } cases[] = {
      {QFont::Thin, QFont::Thin},     {QFont::Light, QFont::Light},
      {QFont::Normal, QFont::Normal}, {QFont::Medium, QFont::Medium},
      {QFont::DemiBold, QFont::Bold}, {QFont::Bold, QFont::Bold},
  };
  for (const auto& c : cases) {
    const QFontInfo info(appFont(13, c.requested));
    EXPECT_EQ(info.weight(), c.drawn)
        << c.requested << " drawn as " << info.styleName().toStdString();
    EXPECT_TRUE(info.family().startsWith(QStringLiteral("Noto Sans CJK SC"))) << c.requested;
  }
}

TEST(AppFontTest, RegisteringMakesItTheApplicationsFont) {
  const QFont before = QApplication::font();
  registerAppFonts();
  EXPECT_EQ(QApplication::font().family(), QStringLiteral("Noto Sans CJK SC"));
  EXPECT_EQ(QFontInfo(QApplication::font()).pixelSize(), 13);
  QApplication::setFont(before);
}

TEST(AppFontTest, FontTokens) {
  const struct {
    const QFont& font;
    qreal size;
    QFont::Weight weight;
  } cases[] = {
      {DesignTokens::markdownBodyFont(), 15, QFont::Normal},
      {DesignTokens::chatBodyFont(), 15, QFont::Normal},
      {DesignTokens::chatMetaFont(), 15, QFont::Normal},
      {DesignTokens::markdownStrongFont(), 15, QFont::DemiBold},
      {DesignTokens::sheetTitleFont(), 20, QFont::DemiBold},
      {DesignTokens::sectionTitleFont(), 16, QFont::DemiBold},
      {DesignTokens::formTextFont(), 14, QFont::Normal},
      {DesignTokens::labelFont(), 13, QFont::Medium},
      {DesignTokens::captionFont(), 11, QFont::Medium},
      {DesignTokens::microLabelFont(), 10, QFont::DemiBold},
  };
  for (const auto& c : cases) EXPECT_EQ(c.font, appFont(c.size, c.weight)) << c.size;
}

TEST(DesignTokensTest, ShadowsSpringAndFills) {
  EXPECT_EQ(DesignTokens::cardShadow().color, QColor::fromRgbF(0, 0, 0, 0.12));
  EXPECT_EQ(DesignTokens::cardShadow().radius, 8);
  EXPECT_EQ(DesignTokens::cardShadow().y, 2);
  EXPECT_EQ(DesignTokens::popoverShadow().radius, 24);
  EXPECT_EQ(DesignTokens::popoverShadow().y, 8);
  EXPECT_EQ(DesignTokens::pillDangerRed(), QColor(0xE5484D));
  EXPECT_NEAR(DesignTokens::selectionFill(false).alphaF(), 0.07, 0.005);
  EXPECT_NEAR(DesignTokens::hoverFill(true).alphaF(), 0.04, 0.005);
  EXPECT_EQ(DesignTokens::hoverFill(true).rgb(), QColor(Qt::white).rgb());
  EXPECT_EQ(DesignTokens::quaternaryLabel(false), QColor::fromRgbF(0, 0, 0, 0.1));
  EXPECT_EQ(DesignTokens::quaternaryLabel(true), QColor::fromRgbF(1, 1, 1, 0.1));
}

TEST(DesignTokensTest, PressSpringSettlesOnItsTargetAfterASmallOvershoot) {
  const PressSpring& spring = DesignTokens::pressSpring();
  const int duration = spring.durationMs();
  EXPECT_GT(duration, 420);
  EXPECT_LT(duration, 1000);
  EXPECT_NEAR(spring.progress(duration / 1000.0), 1.0, 0.002);
  qreal peak = 0;
  for (int ms = 0; ms <= duration; ms += 5) peak = std::max(peak, spring.progress(ms / 1000.0));
  EXPECT_GT(peak, 1.0);
  EXPECT_LT(peak, 1.1);
  EXPECT_EQ(spring.progress(0), 0);
}

TEST(ColorSetsTest, ThemeInstances) {
  EXPECT_EQ(Theme::light().primary, QColor(0x0084FF));
  EXPECT_EQ(Theme::dark().primary, QColor(0x3B9EFF));
  EXPECT_EQ(Theme::light().textSecondary, QColor(0x73737A));
  EXPECT_EQ(Theme::dark().surfaceBackground, QColor(0x202020));
  EXPECT_EQ(Theme::dark().bubbleWarning.background.rgb(), QColor(0xE65100).rgb());
  EXPECT_NEAR(Theme::dark().bubbleWarning.background.alphaF(), 0.3, 0.005);
  EXPECT_EQ(Theme::dark().bubbleWarning.text, QColor(0xFFB74D));
  EXPECT_NEAR(Theme::dark().bubbleError.background.alphaF(), 0.3, 0.005);
  EXPECT_EQ(Theme::light().bubbleInfo.text, QColor(0x1565C0));
  EXPECT_EQ(Theme::light().floatingBallGradient,
            (QList<QColor>{QColor(0x0084FF), QColor(0x0066CC)}));
  EXPECT_NEAR(Theme::light().shadow.alphaF(), 0.1, 0.005);
  EXPECT_EQ(Theme::dark().border, QColor(0x404040));
}

TEST(ColorSetsTest, ThemePaletteCarriesTheColourSet) {
  const QPalette palette = Theme::dark().palette();
  EXPECT_EQ(palette.color(QPalette::Window), QColor(0x141414));
  EXPECT_EQ(palette.color(QPalette::WindowText), QColor(0xE8E8E8));
  EXPECT_EQ(palette.color(QPalette::Base), QColor(0x202020));
  EXPECT_EQ(palette.color(QPalette::Highlight), QColor(0x3B9EFF));
  EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), QColor(0xA0A0A0));
  EXPECT_EQ(palette.color(QPalette::PlaceholderText), QColor(0xA0A0A0));
}

TEST(ColorSetsTest, SemanticAccentAndControlSets) {
  EXPECT_EQ(SemanticColors::light().userBubbleBackground, QColor(0xF0F0F2));
  EXPECT_EQ(SemanticColors::dark().aiBubbleBackground, QColor(0x1F303C));
  EXPECT_EQ(SemanticColors::dark().feishuBlue, QColor(0x1266F2));
  EXPECT_EQ(&SemanticColors::forDarkMode(true), &SemanticColors::dark());
  EXPECT_EQ(AccentPalette::light().coral, QColor(0xFF7E6B));
  EXPECT_EQ(AccentPalette::dark().tealSoft, QColor(0x16332F));
  EXPECT_EQ(&AccentPalette::forDarkMode(false), &AccentPalette::light());
  EXPECT_EQ(PelkoControlColors::light().outline, QColor(0xE3EAF1));
  EXPECT_EQ(PelkoControlColors::dark().knob, QColor(0xE9EEF3));
  EXPECT_EQ(PelkoControlColors::dark().hairline, QColor(0x223541));
  EXPECT_EQ(SystemColors::light().blue, QColor(0x007AFF));
  EXPECT_EQ(SystemColors::dark().red, QColor(0xFF453A));
  EXPECT_EQ(&SystemColors::forDarkMode(true), &SystemColors::dark());
  // Cards stand out from the window's background in both appearances.
  EXPECT_NE(SystemColors::light().controlBackground, Theme::light().background);
  EXPECT_NE(SystemColors::dark().controlBackground, Theme::dark().background);
}

TEST(ColorSetsTest, ChromeColumnBackgroundPaintsItsWholeRectangle) {
  using Level = ChromeColumnBackground::Level;
  EXPECT_EQ(ChromeColumnBackground::color(Level::nav, false), QColor(0xEFEFEF));
  EXPECT_EQ(ChromeColumnBackground::color(Level::nav, true), QColor(0x1E1E1E));
  EXPECT_EQ(ChromeColumnBackground::color(Level::list, false), QColor(0xF6F6F6));

  ChromeColumnBackground column(Level::list, true);
  column.resize(40, 60);
  const QImage image = column.grab().toImage();
  // The top row, where the title bar lies, is painted like the rest.
  EXPECT_EQ(image.pixelColor(20, 0), QColor(0x191919));
  EXPECT_EQ(image.pixelColor(39, 59), QColor(0x191919));
}

}  // namespace

// The stretched shadow of a large shape matches the one drawn ring by ring, at its corners and
// along its edges, for shapes wider than tall and taller than wide.
TEST(ShadowTokenTest, TheStretchedShadowMatchesTheOneDrawnInFull) {
  const ShadowToken token{QColor(0, 0, 0, 60), 24, 0, 8};
  for (const QRect shape : {QRect(40, 40, 300, 180), QRect(40, 40, 120, 260)}) {
    const QSize canvas(shape.right() + 60, shape.bottom() + 60);
    QImage full(canvas, QImage::Format_ARGB32_Premultiplied);
    QImage stretched(canvas, QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::transparent);
    stretched.fill(Qt::transparent);
    {
      QPainter painter(&full);
      painter.setRenderHint(QPainter::Antialiasing);
      token.paint(painter, QRectF(shape), 20);
    }
    {
      QPainter painter(&stretched);
      token.paintStretched(painter, shape, 20);
    }
    int worst = 0;
    for (int y = 0; y < canvas.height(); ++y)
      for (int x = 0; x < canvas.width(); ++x)
        worst = std::max(worst, std::abs(qAlpha(full.pixel(x, y)) - qAlpha(stretched.pixel(x, y))));
    EXPECT_LE(worst, 4) << shape.width() << "x" << shape.height();
  }
}

// The shadow worked out pixel by pixel looks as the rings filled one by one as paths would: each
// ring the shape grown by its share of the radius, with an equal share of the colour's alpha.
TEST(ShadowTokenTest, TheShadowMatchesItsRingsFilledAsPaths) {
  struct Case {
    ShadowToken token;
    QRectF shape;
    qreal corner;
    qreal ratio;
  };
  for (const Case& c : {Case{{QColor(0, 0, 0, 76), 16, 0, 6}, QRectF(22, 22, 64, 64), 14, 1},
                        Case{{QColor(0, 0, 0, 60), 24, 0, 8}, QRectF(30, 30, 200, 90), 20, 2},
                        Case{{QColor(20, 40, 200, 120), 5, 2, 1}, QRectF(10.5, 10, 40, 9), 12, 1},
                        Case{{QColor(0, 0, 0, 90), 2, 0, 1}, QRectF(10, 10, 30, 30), 4, 1}}) {
    const QSize canvas(int(c.shape.right()) + 40, int(c.shape.bottom()) + 40);
    // Sixteen bits a channel, so that the rings' small shares of alpha add up exactly.
    QImage rings(canvas * c.ratio, QImage::Format_RGBA64_Premultiplied);
    QImage drawn(canvas * c.ratio, QImage::Format_ARGB32_Premultiplied);
    for (QImage* image : {&rings, &drawn}) {
      image->setDevicePixelRatio(c.ratio);
      image->fill(Qt::white);
    }
    {
      QPainter painter(&rings);
      painter.setRenderHint(QPainter::Antialiasing);
      const int count = std::max(1, int(std::ceil(c.token.radius)));
      QColor ring = c.token.color;
      ring.setAlphaF(ring.alphaF() / count);
      for (int step = count; step >= 1; --step) {
        const qreal grow = step * c.token.radius / count / 2;
        QPainterPath path;
        path.addRoundedRect(
            c.shape.translated(c.token.x, c.token.y).adjusted(-grow, -grow, grow, grow),
            c.corner + grow, c.corner + grow);
        painter.fillPath(path, ring);
      }
    }
    {
      QPainter painter(&drawn);
      painter.setRenderHint(QPainter::Antialiasing);
      c.token.paint(painter, c.shape, c.corner);
    }
    rings = rings.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int worst = 0;
    for (int y = 0; y < rings.height(); ++y)
      for (int x = 0; x < rings.width(); ++x)
        for (int shift : {0, 8, 16})
          worst = std::max(worst, std::abs(int((rings.pixel(x, y) >> shift) & 0xff) -
                                           int((drawn.pixel(x, y) >> shift) & 0xff)));
    // The edges' antialiasing differs by a few levels where a ring's corner curves.
    EXPECT_LE(worst, 5) << c.token.radius << " at " << c.ratio;
  }
}
