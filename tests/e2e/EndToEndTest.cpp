// The Velto program, run as a user runs it, against the demo service in its own process: the
// test signs in, picks the team, chats, answers a confirmation card, lets a reply write a
// file in a bound folder and open a page beside the chat, reading back what the window shows. It
// drives the program through the hook the test build compiles in (VELTO_AUTOMATION_SOCKET), which
// sends Qt's own input events.
#include "EndToEndSupport.h"
#include "support/TestEnvironment.h"

#include <QFile>

using namespace std::chrono_literals;

namespace {

TEST(EndToEnd, SignsInChatsConfirmsAndWritesInTheBoundFolder) {
  DemoAppProcess app;
  // Phone sign-in with the README's code, then the first of the two teams.
  ASSERT_TRUE(startSignedIn(app));
  // The main window lists the conversations; the bound one is the newest.
  ASSERT_TRUE(app.waitShown("演示文件夹", 20s));

  // A typed message streams the scripted table back into the message list.
  ASSERT_TRUE(app.type("composer-editor", "给我一个表格和代码"));
  ASSERT_TRUE(app.key("composer-editor", "Return"));
  EXPECT_TRUE(app.waitText("ChatMessagesScrollView", "门店的转化率最高", 30s))
      << app.text("ChatMessagesScrollView").toStdString();
  grabEndToEnd(app, "reply");

  // A reply that asks first: the card's confirmation goes to the service, which goes on.
  // The input takes text again once the reply before has finished.
  ASSERT_TRUE(app.waitShown("composer-editor", 30s));
  ASSERT_TRUE(app.type("composer-editor", "帮我发送邮件"));
  ASSERT_TRUE(app.key("composer-editor", "Return"));
  ASSERT_TRUE(app.waitShown("confirm", 30s));
  grabEndToEnd(app, "confirmation");
  ASSERT_TRUE(app.click("confirm"));
  EXPECT_TRUE(app.waitText("ChatMessagesScrollView", "邮件已发送给王经理", 30s))
      << app.text("ChatMessagesScrollView").toStdString();

  // In the conversation bound to the folder, the file reply's calls act on that folder.
  ASSERT_TRUE(app.click("演示文件夹"));
  // The input takes text again once the reply before has finished.
  ASSERT_TRUE(app.waitShown("composer-editor", 30s));
  ASSERT_TRUE(app.type("composer-editor", "看看我的文件"));
  ASSERT_TRUE(app.key("composer-editor", "Return"));
  EXPECT_TRUE(app.waitText("ChatMessagesScrollView", "已写好", 40s))
      << app.text("ChatMessagesScrollView").toStdString();
  grabEndToEnd(app, "tool-reply");
  QFile notes(app.folder() + "/velto-demo-notes.md");
  ASSERT_TRUE(waitUntil([&] { return notes.exists(); }, 5s));
  ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(notes.readAll()).startsWith("# 演示笔记"));

  // A reply that opens a report page beside the chat and calls a tool the page registered.
  ASSERT_TRUE(app.waitShown("composer-editor", 30s));
  ASSERT_TRUE(app.type("composer-editor", "打开网页日报"));
  ASSERT_TRUE(app.key("composer-editor", "Return"));
  EXPECT_TRUE(app.waitShown("SidePanelTabChip", 30s));
  EXPECT_TRUE(app.waitText("ChatMessagesScrollView", "¥223,450", 40s))
      << app.text("ChatMessagesScrollView").toStdString();
  grabEndToEnd(app, "side-panel");
}

}  // namespace
