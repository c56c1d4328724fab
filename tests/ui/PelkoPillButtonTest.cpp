#include "support/TestEnvironment.h"
#include "ui/AppFont.h"
#include "ui/DesignTokens.h"
#include "ui/PelkoControlColors.h"
#include "ui/PelkoPillButton.h"
#include "ui/ThemeManager.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

using Kind = PelkoPillButtonStyle::Kind;

QColor withOpacity(QColor color, qreal opacity) {
  color.setAlphaF(opacity);
  return color;
}

TEST(PelkoPillButtonStyleTest, LooksOfEveryKindAndState) {
  const Theme& light = Theme::light();
  const PelkoControlColors& controls = PelkoControlColors::light();
  const QColor red = DesignTokens::pillDangerRed();
  const struct {
    Kind kind;
    bool enabled;
    std::optional<QColor> fill;
    std::optional<QColor> stroke;
    QColor text;
  } cases[] = {
      {Kind::primary, true, light.primary, std::nullopt, Qt::white},
      {Kind::primary, false, controls.sunken, controls.outline, light.textSecondary},
      {Kind::ghost, true, std::nullopt, controls.outline, light.secondary},
      {Kind::ghost, false, std::nullopt, controls.hairline, light.textSecondary},
      {Kind::danger, true, std::nullopt, withOpacity(red, 0.6), red},
      {Kind::danger, false, std::nullopt, withOpacity(red, 0.3), light.textSecondary},
  };
  for (const auto& c : cases) {
    const PelkoPillButtonStyle style{c.kind};
    const auto look = style.look(c.enabled, false, light, controls);
    SCOPED_TRACE(testing::Message() << int(c.kind) << (c.enabled ? " enabled" : " disabled"));
    EXPECT_EQ(look.fill, c.fill);
    EXPECT_EQ(look.stroke, c.stroke);
    EXPECT_EQ(look.text, c.text);
    // Pressed, an enabled pill shrinks; a disabled one does not.
    EXPECT_EQ(style.look(c.enabled, true, light, controls).scale, c.enabled ? 0.96 : 1.0);
  }
}

TEST(PelkoPillButtonStyleTest, DarkPrimaryIsFilledWithTheDarkPrimaryAndKeepsWhiteText) {
  const auto look = PelkoPillButtonStyle{Kind::primary}.look(true, false, Theme::dark(),
                                                             PelkoControlColors::dark());
  EXPECT_EQ(look.fill, QColor(0x3B9EFF));
  EXPECT_EQ(look.text, QColor(Qt::white));
}

TEST(PelkoPillButtonStyleTest, PaddingAroundTheSemiboldLabel) {
  EXPECT_EQ(PelkoPillButtonStyle::font().weight(), appFont(13, QFont::DemiBold).weight());
  EXPECT_EQ(PelkoPillButtonStyle::font().pointSizeF(), DesignTokens::labelFont().pointSizeF());
  EXPECT_EQ(PelkoPillButtonStyle::padding(), QMarginsF(16, 9, 16, 9));
  const QSizeF empty = PelkoPillButtonStyle::sizeFor(QString());
  const QSizeF label = PelkoPillButtonStyle::sizeFor(QStringLiteral("确定"));
  EXPECT_EQ(empty.width(), 32);
  EXPECT_GT(label.width(), 32 + 20);
}

TEST(PelkoPillButtonTest, FollowsTheSharedThemeAndPaintsItsCapsule) {
  ThemeManager::shared().setThemeMode(ThemeMode::dark);
  PelkoPillButton button(QStringLiteral("发送"));
  button.resize(button.sizeHint());
  const QImage image = button.grab().toImage();
  const QPoint middleLeft(6, image.height() / 2);
  EXPECT_EQ(image.pixelColor(middleLeft), QColor(0x3B9EFF));
  // The corners lie outside the capsule.
  EXPECT_NE(image.pixelColor(0, 0), QColor(0x3B9EFF));

  ThemeManager::shared().setThemeMode(ThemeMode::light);
  EXPECT_EQ(button.grab().toImage().pixelColor(middleLeft), QColor(0x0084FF));
}

TEST(PelkoPillButtonTest, TheCapsuleIsTheHitShape) {
  PelkoPillButton button(QStringLiteral("取消"), Kind::ghost);
  button.resize(button.sizeHint());
  button.show();
  int clicks = 0;
  QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));  // outside the rounded end
  EXPECT_EQ(clicks, 0);
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.width() / 2, 1));
  EXPECT_EQ(clicks, 1);
}

}  // namespace
