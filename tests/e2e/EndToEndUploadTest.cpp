// "一键上报" against the demo: the bundle goes into the demo's own upload slot over https on
// loopback, and the registration's log id is shown.
#include "EndToEndSupport.h"

using namespace std::chrono_literals;

namespace {

TEST(EndToEndUpload, TheOneClickReportLandsInTheDemosSlotAndShowsItsLogId) {
  DemoAppProcess app;
  ASSERT_TRUE(startSignedIn(app));
  ASSERT_TRUE(app.click("设置"));
  ASSERT_TRUE(app.waitShown("使用旧设置", 20s));
  // Once the page shows the settings the app answered its subscription with, below its buttons.
  grabEndToEndPage(app, "web-settings-light", 300);
  ASSERT_TRUE(app.click("使用旧设置"));
  ASSERT_TRUE(app.waitShown("PreferencesView", 10s));
  ASSERT_TRUE(app.click("诊断"));
  ASSERT_TRUE(app.waitShown("section-诊断", 10s));
  ASSERT_TRUE(app.waitShown("uploadBundle", 10s));
  ASSERT_TRUE(app.click("uploadBundle"));
  EXPECT_TRUE(app.waitShown("复制日志 ID", 90s)) << app.text("uploadBundle").toStdString();
  EXPECT_FALSE(app.ask({{"command", "find"}, {"name", "errorLine"}}).value("visible").toBool());
  // A narrow margin: the section's own title stays in view above it.
  grabEndToEnd(app, "diagnostics-uploaded-light", "复制日志 ID", 40);
  // The same in the dark theme, and the service's settings page again.
  ASSERT_TRUE(app.click("深色模式"));
  grabEndToEnd(app, "diagnostics-uploaded-dark", "复制日志 ID", 40);
  ASSERT_TRUE(app.click("使用新版设置"));
  ASSERT_TRUE(app.waitShown("SettingsPageView", 10s));
  grabEndToEndPage(app, "web-settings-dark", 300);
}

}  // namespace
