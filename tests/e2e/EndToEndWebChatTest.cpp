// The web-chat switch of the chat header, as a user of the demo meets it: the demo serves no web
// chat page, so after the switch the native chat stays, saying why, and the header's way back
// returns to the native chat as the user's own choice.
#include "EndToEndSupport.h"

using namespace std::chrono_literals;

namespace {

TEST(EndToEndWebChat, TheWebChatThatCannotShowLeavesTheNativeChatAndTheWayBackWorks) {
  DemoAppProcess app;
  ASSERT_TRUE(startAtTheConversations(app));

  // The demo starts in the native chat, whose header offers the web chat.
  ASSERT_TRUE(app.waitText("webChatSwitch", "切换到网页聊天", 10s))
      << app.text("webChatSwitch").toStdString();
  ASSERT_TRUE(app.click("webChatSwitch"));

  // The web chat is tried and gives way: the native chat again, with the notice and the way back.
  EXPECT_TRUE(app.waitText("WebChatNotice", "已改用原生聊天", 40s))
      << app.text("WebChatNotice").toStdString();
  ASSERT_TRUE(app.waitText("webChatSwitch", "切回原生聊天", 10s))
      << app.text("webChatSwitch").toStdString();
  EXPECT_TRUE(app.waitShown("composer-editor", 10s));
  grabEndToEnd(app, "web-chat-notice");

  // The way back: the native chat as chosen, without the notice, offering the web chat again.
  ASSERT_TRUE(app.click("webChatSwitch"));
  EXPECT_TRUE(app.waitText("webChatSwitch", "切换到网页聊天", 10s))
      << app.text("webChatSwitch").toStdString();
  EXPECT_FALSE(app.ask({{"command", "find"}, {"name", "WebChatNotice"}}).value("visible").toBool());
  EXPECT_TRUE(app.waitShown("composer-editor", 10s));
}

}  // namespace
