// The sidebar paints with the theme roles of the ThemeManager it is handed, read when it paints
// or refreshes: each view is built in the light theme and then checked in both, so a colour
// caught at construction or a private palette shows as a failure in dark.

#include "SidebarTestBed.h"

#include "sidebar/ConversationRow.h"

#include <QImage>
#include <QLabel>
#include <QPainter>

namespace {

struct ThemeModeCase {
  ThemeMode mode;
  const char* name;
};
constexpr ThemeModeCase kSidebarThemeModes[] = {{ThemeMode::light, "light"},
                                                {ThemeMode::dark, "dark"}};

// `fill` laid over an opaque `ground`, as a row's fill shows over the column.
QRgb overGround(const QColor& ground, const QColor& fill) {
  QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
  image.fill(ground);
  QPainter painter(&image);
  painter.fillRect(QRect(0, 0, 1, 1), fill);
  painter.end();
  return image.pixel(0, 0);
}

class SidebarThemeRolesTest : public SidebarTestBed {
 protected:
  void SetUp() override {
    SidebarTestBed::SetUp();
    ThemeManager::shared().setThemeMode(ThemeMode::light);
  }
  void TearDown() override {
    ThemeManager::shared().setThemeMode(ThemeMode::light);
    SidebarTestBed::TearDown();
  }
  static QLabel* labelWithText(QWidget* root, const QString& text) {
    for (QLabel* label : root->findChildren<QLabel*>())
      if (label->text() == text && !label->isHidden()) return label;
    return nullptr;
  }
};

TEST_F(SidebarThemeRolesTest, LabelsAndRowFillsComeFromTheCurrentThemesRoles) {
  state->setUserName(QStringLiteral("林小满"));
  state->setTenantName(QStringLiteral("星河科技"));
  SidebarView& sidebar = makeView();
  const Conversation c = *Conversation::fromServerRow(
      sessionRow("c1", "2026-01-01T08:00:00Z", "hello"), QDateTime::currentDateTimeUtc());
  ConversationRow row(c, true, {*service, *engine, *containers, *experts, ThemeManager::shared()});
  row.resize(240, 36);

  for (const ThemeModeCase& m : kSidebarThemeModes) {
    SCOPED_TRACE(m.name);
    ThemeManager::shared().setThemeMode(m.mode);
    settle();
    const Theme& theme = ThemeManager::shared().currentTheme();

    QLabel* name = labelWithText(&sidebar, QStringLiteral("林小满"));
    QLabel* tenant = labelWithText(&sidebar, QStringLiteral("星河科技"));
    QLabel* empty = labelWithText(&sidebar, QStringLiteral("暂无会话"));
    ASSERT_TRUE(name && tenant && empty);
    EXPECT_EQ(name->palette().color(QPalette::WindowText), theme.label);
    EXPECT_EQ(tenant->palette().color(QPalette::WindowText), theme.secondaryLabel);
    EXPECT_EQ(empty->palette().color(QPalette::WindowText), theme.secondaryLabel);

    // A selected row: the selection fill over the ground, left of its title.
    QImage picture(row.size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(theme.background);
    row.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(picture.pixel(12, 18), overGround(theme.background, theme.selectionFill));
  }
}

}  // namespace
