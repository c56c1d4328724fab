// The account views take their colours from the theme roles of the ThemeManager they are
// handed, read when they paint: each view here is built once in the light theme and then asked
// in both, so a stale colour caught at construction shows as a failure in dark.

#include "LoginTestBed.h"

#include "account/DailyQuotaCard.h"
#include "account/ForceDetailRow.h"
#include "account/ForceDetailSection.h"
#include "account/LoginTabBar.h"
#include "account/TenantPickerSheet.h"
#include "account/UsageBarChart.h"
#include "account/UsageChartSection.h"
#include "account/UsageLabel.h"
#include "ui/LoginColors.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

struct ThemeModeCase {
  ThemeMode mode;
  const char* name;
};
constexpr ThemeModeCase kThemeModes[] = {{ThemeMode::light, "light"}, {ThemeMode::dark, "dark"}};

class AccountThemeRoles : public testing::Test {
 protected:
  AccountThemeRoles() : themes(ThemeManager::shared()) { themes.setThemeMode(ThemeMode::light); }
  ~AccountThemeRoles() override { themes.setThemeMode(ThemeMode::light); }
  ThemeManager& themes;
};

ApiCallRecord accountRolesCall(qint64 force) {
  return *ApiCallRecord::fromJson(
      {{"calledAt", "2025-06-01 14:23:05"}, {"typeLabel", "对话"}, {"forceCost", force}});
}

TEST_F(AccountThemeRoles, UsageCentreViewsPaintInTheCurrentThemesRoles) {
  ForceDetailSection detail(themes);
  detail.setCalls({accountRolesCall(0), accountRolesCall(12500)});
  DailyQuotaCard quota(themes);
  ForceUsageStats stats;
  stats.dailyForceLimit = 5000;
  stats.dailyForceRemaining = 3800;
  stats.todayForceUsed = 1200;
  quota.setStats(stats);
  UsageChartSection chart(
      themes, QStringLiteral("原力消耗"), QStringLiteral("bolt.fill"),
      UsageInks::system(&SystemColors::blue), [](const UsageDayRecord& r) { return r.force; },
      [](qint64 v) { return QString::number(v); }, {}, nullptr);
  chart.setRecords({{QStringLiteral("2025-03-01"), 10, 0, 1}});

  for (const ThemeModeCase& c : kThemeModes) {
    SCOPED_TRACE(c.name);
    themes.setThemeMode(c.mode);
    const Theme& theme = themes.currentTheme();
    const SystemColors& system = SystemColors::forDarkMode(themes.isDarkMode());

    // Headings, counts and empty texts are secondary labels; amounts primary or secondary.
    const QList<UsageLabel*> labels = detail.findChildren<UsageLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (UsageLabel* label : labels) EXPECT_EQ(label->color(), theme.secondaryLabel);
    ASSERT_EQ(detail.rows().size(), 2);
    EXPECT_EQ(detail.rows()[0]->amountColor(), theme.secondaryLabel);
    EXPECT_EQ(detail.rows()[1]->amountColor(), theme.label);

    EXPECT_EQ(quota.fillColor(), system.controlBackground);
    EXPECT_EQ(quota.numberColor(), theme.label);
    EXPECT_EQ(quota.alarmColor(), system.blue);

    EXPECT_EQ(chart.chart()->barColor(0), withOpacity(system.blue, 0.75));
  }
}

TEST_F(AccountThemeRoles, TenantPickerFollowsTheThemeWhileOpen) {
  TenantPickerSheet sheet({{QStringLiteral("acme"), QStringLiteral("艾克米科技")},
                           {QStringLiteral("north"), QStringLiteral("北方事业部")}},
                          QStringLiteral("north"), {}, {}, themes);
  QLabel* title = nullptr;
  QLabel* subtitle = nullptr;
  for (QLabel* label : sheet.findChildren<QLabel*>()) {
    if (label->text() == QStringLiteral("选择你的团队")) title = label;
    if (label->text().startsWith(QStringLiteral("你属于多个团队"))) subtitle = label;
  }
  ASSERT_TRUE(title && subtitle);

  for (const ThemeModeCase& c : kThemeModes) {
    SCOPED_TRACE(c.name);
    themes.setThemeMode(c.mode);
    const Theme& theme = themes.currentTheme();
    EXPECT_EQ(title->palette().color(QPalette::WindowText), theme.label);
    EXPECT_EQ(subtitle->palette().color(QPalette::WindowText), theme.secondaryLabel);
    EXPECT_EQ(sheet.logoutButton()->palette().color(QPalette::ButtonText), theme.secondaryLabel);
  }
}

class AccountLoginColors : public LoginTestBed {};

// The login card keeps the login colours whatever the appearance.
TEST_F(AccountLoginColors, TheTabTrackAndTileKeepTheLoginColoursInBothThemes) {
  ThemeManager& themes = ThemeManager::shared();
  for (const ThemeModeCase& c : kThemeModes) {
    SCOPED_TRACE(c.name);
    themes.setThemeMode(c.mode);
    auto view = makeLoginView(LoginView::LoginTab::phone);
    QApplication::processEvents();
    LoginTabBar* tabs = view->tabBar();
    QImage image(tabs->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    tabs->render(&image);
    const LoginColors& colors = LoginColors::light();
    // Left of the text on the chosen tile, and in the track's gap right of the other title.
    EXPECT_EQ(image.pixelColor(12, image.height() / 2), colors.surface);
    EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() / 2).rgb(), colors.tabTrack.rgb());
  }
  themes.setThemeMode(ThemeMode::light);
}

}  // namespace
