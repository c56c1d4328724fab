// A task started with an expert shows that expert: the Velto program against the demo service.
// From the experts centre a new session with an expert opens in the expert's scope: the header
// leads back to the expert's list, the empty chat names the expert, and the composer's model
// button follows the expert's default model.
#include "EndToEndSupport.h"
#include "support/TestEnvironment.h"

using namespace std::chrono_literals;

namespace {

TEST(EndToEndExpertSession, ANewSessionWithAnExpertShowsTheExpert) {
  DemoAppProcess app;
  ASSERT_TRUE(startAtTheConversations(app));

  ASSERT_TRUE(app.click("我的专家"));
  ASSERT_TRUE(app.waitShown("ExpertsCenterView", 20s));
  ASSERT_TRUE(app.waitShown("法务顾问", 20s));
  ASSERT_TRUE(app.click("法务顾问"));
  ASSERT_TRUE(app.waitShown("ExpertSessionListView", 20s));
  ASSERT_TRUE(app.waitShown("新会话 · 和这位专家开一个新任务", 20s));
  ASSERT_TRUE(app.click("新会话 · 和这位专家开一个新任务"));

  ASSERT_TRUE(app.waitShown("composer-editor", 30s));
  EXPECT_TRUE(app.waitText("ComposerToolRow", "跟随默认", 20s))
      << app.text("ComposerToolRow").toStdString();
  EXPECT_TRUE(app.waitText("MainWindowView", "法务顾问", 20s))
      << app.text("MainWindowView").toStdString();
  grabEndToEnd(app, "expert-session-started");
}

}  // namespace
