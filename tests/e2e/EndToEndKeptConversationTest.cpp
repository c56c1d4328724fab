// What a conversation showed stays: the Velto program against the demo service, over one
// profile launched twice. A confirmed card stays confirmed when the side panel opens and the
// chat column is built anew, and when the user switches away and back; a relaunch lists the
// conversation again with its card and outcome, a new conversation shows nothing of it and its
// own card of the same request waits for its press; and on this desktop, which has no tray,
// closing the window quits the program.
#include "EndToEndSupport.h"
#include "support/TestEnvironment.h"

using namespace std::chrono_literals;

namespace {

const QString kList = QStringLiteral("ChatMessagesScrollView");

// Scrolls the message list to its top, so every row of a short conversation has been drawn.
bool toTop(DemoAppProcess& app) {
  return waitUntil([&] { return app.scroll(kList, 3); }, 10s);
}

TEST(EndToEndKeptConversation, ACardStaysAnsweredThroughRebuildsSwitchesAndARelaunch) {
  DemoAppProcess app;
  ASSERT_TRUE(startAtTheConversations(app));

  ASSERT_TRUE(askInNewConversation(app, "帮我发送邮件"));
  ASSERT_TRUE(app.waitShown("confirm", 30s));
  ASSERT_TRUE(app.click("confirm"));
  ASSERT_TRUE(app.waitText(kList, "邮件已发送给王经理", 30s)) << app.text(kList).toStdString();
  ASSERT_TRUE(app.waitText(kList, "已执行", 10s));

  // A page beside the chat: the window lays its panes out again with a new chat column.
  ASSERT_TRUE(app.waitShown("composer-editor", 30s));
  ASSERT_TRUE(app.type("composer-editor", "打开网页日报"));
  ASSERT_TRUE(app.key("composer-editor", "Return"));
  ASSERT_TRUE(app.waitShown("SidePanelTabChip", 30s));
  ASSERT_TRUE(app.waitText(kList, "¥223,450", 40s)) << app.text(kList).toStdString();
  ASSERT_TRUE(toTop(app));
  EXPECT_TRUE(app.text(kList).contains("已执行")) << app.text(kList).toStdString();
  EXPECT_FALSE(app.ask({{"command", "find"}, {"name", "confirm"}}).value("visible").toBool());
  grabEndToEnd(app, "kept-card-after-side-panel");

  // The panel folds away (another layout), then away and back: the history's rows do not
  // strip the card or the steps.
  ASSERT_TRUE(app.waitShown("composer-editor", 30s));
  ASSERT_TRUE(app.click("collapsePanel"));
  ASSERT_TRUE(app.waitShown("演示文件夹", 20s));
  ASSERT_TRUE(app.click("演示文件夹"));
  ASSERT_TRUE(waitUntil([&] { return !app.text(kList).contains("邮件已发送给王经理"); }, 10s));
  // Listed under its first question once the list reloads.
  ASSERT_TRUE(app.waitShown("帮我发送邮件", 30s));
  ASSERT_TRUE(app.click("帮我发送邮件"));
  ASSERT_TRUE(app.waitText(kList, "邮件已发送给王经理", 20s)) << app.text(kList).toStdString();
  ASSERT_TRUE(toTop(app));
  EXPECT_TRUE(app.text(kList).contains("已执行")) << app.text(kList).toStdString();
  EXPECT_FALSE(app.ask({{"command", "find"}, {"name", "confirm"}}).value("visible").toBool());
  grabEndToEnd(app, "kept-card-after-switch");

  // The next launch over the same profile lists the conversation; a new one starts empty.
  app.stop();
  const QString failure = startEndToEnd(app);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  // This bus has no keyring that outlives the run: the user signs in again, and the team chosen
  // before may be taken without its picker.
  ASSERT_TRUE(app.waitShown("composer-editor", 20s) || app.signIn() ||
              app.waitShown("composer-editor", 20s));
  ASSERT_TRUE(app.waitShown("帮我发送邮件", 20s));
  ASSERT_TRUE(app.click("帮我发送邮件"));
  ASSERT_TRUE(app.waitText(kList, "邮件草稿已经写好", 20s)) << app.text(kList).toStdString();
  ASSERT_TRUE(toTop(app));
  // The card comes back from the session cache with its outcome.
  EXPECT_TRUE(app.text(kList).contains("已执行")) << app.text(kList).toStdString();
  EXPECT_TRUE(app.text(kList).contains("邮件已发送给王经理")) << app.text(kList).toStdString();
  EXPECT_FALSE(app.ask({{"command", "find"}, {"name", "confirm"}}).value("visible").toBool());
  grabEndToEnd(app, "conversation-after-relaunch");
  ASSERT_TRUE(app.click("新建会话"));
  ASSERT_TRUE(waitUntil([&] { return !app.text(kList).contains("邮件草稿已经写好"); }, 10s))
      << app.text(kList).toStdString();
  grabEndToEnd(app, "fresh-conversation-after-relaunch");

  // The same request in the new conversation is a card of its own: it waits for its press.
  ASSERT_TRUE(app.waitShown("composer-editor", 30s));
  ASSERT_TRUE(app.type("composer-editor", "帮我发送邮件"));
  ASSERT_TRUE(app.key("composer-editor", "Return"));
  ASSERT_TRUE(app.waitShown("confirm", 30s)) << app.text(kList).toStdString();
  EXPECT_FALSE(app.text(kList).contains("已执行")) << app.text(kList).toStdString();
  ASSERT_TRUE(app.click("confirm"));
  ASSERT_TRUE(app.waitText(kList, "已执行", 30s)) << app.text(kList).toStdString();

  // No tray on this desktop: the window's close quits the program.
  ASSERT_TRUE(app.click("window-close"));
  EXPECT_TRUE(app.waitForExit(20s));
}

}  // namespace
