// The data dashboard as a user once met it: after 设置 → 深色模式 and visits to other centres,
// 数据 shows its page beside the sidebar (not under it), laid out in the centre, and dark.
// Leaves shots of the centre in both themes.
#include "EndToEndSupport.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace std::chrono_literals;

namespace {

QRect dashboardRectOf(DemoAppProcess& app, const QString& name) {
  const QJsonArray rect = app.ask({{"command", "find"}, {"name", name}}).value("rect").toArray();
  if (rect.size() != 4) return {};
  return {rect[0].toInt(), rect[1].toInt(), rect[2].toInt(), rect[3].toInt()};
}

bool isDarkColour(const QString& colour) {
  static const QRegularExpression rgb(QStringLiteral("rgba?\\((\\d+), (\\d+), (\\d+)"));
  const QRegularExpressionMatch match = rgb.match(colour);
  return match.hasMatch() &&
         match.captured(1).toInt() + match.captured(2).toInt() + match.captured(3).toInt() <
             3 * 128;
}

QString dashboardBackground(DemoAppProcess& app) {
  return app
      .ask({{"command", "evaluate"},
            {"name", "DataAnalysisCenterView"},
            {"script", "getComputedStyle(document.body).backgroundColor"}})
      .value("result")
      .toString();
}

// The dashboard's page lies right of the sidebar and inside the centre, and its page is drawn in
// the theme of the app.
void expectDashboardInPlace(DemoAppProcess& app, bool dark, const std::string& when) {
  ASSERT_TRUE(app.waitShown("DataAnalysisCenterView", 20s)) << when;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return app.ask({{"command", "find"}, {"name", "DataAnalysisCenterView"}})
                   .value("loadState")
                   .toString() == QLatin1String("loaded");
      },
      20'000))
      << when;
  ASSERT_TRUE(app.waitSettled("DataAnalysisCenterView", 5s)) << when;
  const QRect sidebar = dashboardRectOf(app, "SidebarView");
  const QRect centre = dashboardRectOf(app, "DataAnalysisCenterView");
  const QRect page = dashboardRectOf(app, "DADashboardPage");
  ASSERT_FALSE(page.isEmpty()) << when;
  EXPECT_GE(page.left(), sidebar.right()) << when << ": the page lies under the sidebar";
  EXPECT_TRUE(centre.contains(page)) << when << ": the page lies outside its centre";
  QString background;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return isDarkColour(background = dashboardBackground(app)) == dark; }, 10'000))
      << when << ": the page is drawn in " << background.toStdString();
}

void switchThemeInSettings(DemoAppProcess& app, const QString& chip) {
  ASSERT_TRUE(app.click("设置"));
  ASSERT_TRUE(app.waitShown("SettingsPageView", 20s));
  if (app.waitShown("使用旧设置", 3s)) ASSERT_TRUE(app.click("使用旧设置"));
  ASSERT_TRUE(app.waitShown("PreferencesView", 10s));
  ASSERT_TRUE(app.click("通用"));
  ASSERT_TRUE(app.click(chip));
}

void visitOtherCentres(DemoAppProcess& app) {
  for (const auto& [click, view] :
       {std::pair{"设计", "DesignWebView"}, std::pair{"场景馆", "SceneHallView"},
        std::pair{"知识库", "KnowledgeCenterView"}, std::pair{"办公", "OfficeCenterView"}}) {
    ASSERT_TRUE(app.click(click)) << click;
    ASSERT_TRUE(app.waitShown(view, 20s)) << click;
  }
}

TEST(EndToEndDashboard, AfterTheDarkThemeAndOtherCentresTheDashboardSitsBesideTheSidebarDark) {
  DemoAppProcess app;
  ASSERT_TRUE(startSignedIn(app));
  const QString shots = screenshotFolder("dashboard-screenshots");
  QDir().mkpath(shots);

  // Seen once before the switch, so that its page is the one kept for the next visit.
  ASSERT_TRUE(app.click("数据"));
  ASSERT_NO_FATAL_FAILURE(expectDashboardInPlace(app, false, "first visit"));

  ASSERT_NO_FATAL_FAILURE(switchThemeInSettings(app, "深色模式"));
  ASSERT_NO_FATAL_FAILURE(visitOtherCentres(app));
  ASSERT_TRUE(app.click("数据"));
  ASSERT_NO_FATAL_FAILURE(expectDashboardInPlace(app, true, "after the dark theme"));
  EXPECT_TRUE(
      grabDisplay(app, shots + "/data-dashboard-after-theme-switch-dark.png", "MainWindowView"));

  ASSERT_NO_FATAL_FAILURE(switchThemeInSettings(app, "浅色模式"));
  ASSERT_NO_FATAL_FAILURE(visitOtherCentres(app));
  ASSERT_TRUE(app.click("数据"));
  ASSERT_NO_FATAL_FAILURE(expectDashboardInPlace(app, false, "back in the light theme"));
  EXPECT_TRUE(
      grabDisplay(app, shots + "/data-dashboard-after-theme-switch-light.png", "MainWindowView"));

  app.ask({{"command", "trigger"}, {"name", "退出"}});
  EXPECT_TRUE(app.waitForExit(20s));
}

}  // namespace
