// The office capabilities centre in the running program against the demo service: the sidebar's
// 办公 entry opens it, a requirement typed into the presentation tool is answered in its chat and
// confirmed, and the travel and blueprint tools show their pages.
#include "EndToEndSupport.h"

#include <QDir>

using namespace std::chrono_literals;

namespace {

// Saved as <name>.png when VELTO_SCREENSHOT_DIR is set.
void shoot(DemoAppProcess& app, const QString& name) {
  const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  EXPECT_TRUE(app.grab(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

TEST(EndToEndOffice, TheSidebarOpensTheCentreAndEachToolShowsItsPage) {
  DemoAppProcess app;
  ASSERT_TRUE(startSignedIn(app));

  ASSERT_TRUE(app.click("办公"));
  ASSERT_TRUE(app.waitShown("OfficeCenterView", 20s));
  ASSERT_TRUE(app.click("PPT 生成"));
  ASSERT_TRUE(app.waitShown("PPTChatView", 10s));
  // A requirement is answered in the chat; confirming it makes the deck on the engine page.
  ASSERT_TRUE(app.type("描述主题和需求", "讲讲今年第四季度的经营情况"));
  ASSERT_TRUE(app.key("描述主题和需求", "Return"));
  ASSERT_TRUE(app.waitText("PPTChatView", "这份演示主要讲给谁听", 30s));
  ASSERT_TRUE(app.waitShown("确认生成 PPT", 30s));
  shoot(app, QStringLiteral("app-office-centre-ppt-light"));
  ASSERT_TRUE(app.click("确认生成 PPT"));

  ASSERT_TRUE(app.click("出差规划"));
  EXPECT_TRUE(app.waitShown("TravelChatView", 10s));
  ASSERT_TRUE(app.click("蓝图生成"));
  EXPECT_TRUE(app.waitShown("BlueprintPageView", 10s));
  shoot(app, QStringLiteral("app-office-centre-blueprint-light"));
  // Back on the presentation tool, its chat is as it was.
  ASSERT_TRUE(app.click("PPT 生成"));
  EXPECT_TRUE(app.waitText("PPTChatView", "这份演示主要讲给谁听", 10s));
}

}  // namespace
