// The data-analysis centre as a user meets it: after 设置 → 深色模式 and visits to other centres,
// 数据 shows its dashboard beside the sidebar (not under it), laid out in the centre, and dark;
// 生成云文档 opens the new document in the app's own 云文档 window. Leaves shots of both in both
// themes.
#include "EndToEndSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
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

// 数据 → 生成云文档 opens the new document in the app's own 云文档 window, in either theme.
TEST(EndToEndDashboard, ACloudDocumentMadeOfAnAnswerOpensInTheAppsDocumentWindow) {
  DemoAppProcess app;
  ASSERT_TRUE(startSignedIn(app));
  const QString shots = screenshotFolder("dashboard-screenshots");
  QDir().mkpath(shots);
  const QString window = QStringLiteral("clouddoc-DaReport1217");
  ASSERT_TRUE(app.click("数据"));
  ASSERT_TRUE(app.waitShown("DataAnalysisCenterView", 20s));
  ASSERT_TRUE(app.type("基于看板数据提问", QStringLiteral("本月销售额较上月差多少？")));
  ASSERT_TRUE(app.key("基于看板数据提问", "Return"));
  ASSERT_TRUE(app.waitShown("生成云文档", 30s));
  for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
    if (theme == QLatin1String("dark")) {
      ASSERT_NO_FATAL_FAILURE(switchThemeInSettings(app, "深色模式"));
      ASSERT_TRUE(app.click("数据"));
      ASSERT_TRUE(app.waitShown("生成云文档", 20s));
    }
    ASSERT_TRUE(app.click("生成云文档")) << theme.toStdString();
    ASSERT_TRUE(app.waitShown(window, 20s)) << theme.toStdString() << ": no 云文档 window";
    QJsonObject answer;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          answer = app.ask({{"command", "evaluate"},
                            {"name", window},
                            {"script", "document.body?document.body.innerText:''"}});
          return answer.value("result").toString().contains(QStringLiteral("云文档"));
        },
        20'000))
        << theme.toStdString() << ": the document's page did not load: "
        << QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_TRUE(grabDisplay(app, shots + "/data-cloud-doc-window-" + theme + ".png", window));
    app.ask({{"command", "close"}, {"name", window}, {"title", "Tessmar云文档"}});
  }
  app.ask({{"command", "trigger"}, {"name", "退出"}});
  EXPECT_TRUE(app.waitForExit(20s));
}

}  // namespace
