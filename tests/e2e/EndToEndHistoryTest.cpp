// A user's first look at the conversations they already have, the Velto program against the
// demo service: the long conversation brings older messages when the user scrolls to its top,
// and a new conversation starts empty and joins the list under its first question.
#include "EndToEndSupport.h"
#include "support/TestEnvironment.h"

using namespace std::chrono_literals;

namespace {

const QString kHistoryList = QStringLiteral("ChatMessagesScrollView");

TEST(EndToEndHistory, OlderMessagesComeAtTheTopAndANewConversationStartsEmpty) {
  DemoAppProcess app;
  ASSERT_TRUE(startSignedIn(app));

  // The newest page of five thousand messages: questions and answers 2486 to 2500.
  ASSERT_TRUE(app.waitShown("五千条消息", 20s));
  ASSERT_TRUE(app.click("五千条消息"));
  ASSERT_TRUE(app.waitText(kHistoryList, "第 2500 次回答", 20s))
      << app.text(kHistoryList).toStdString();
  EXPECT_FALSE(app.text(kHistoryList).contains("第 2485 "));

  // At the top the page before comes in above what was shown. A notch at a time, less than
  // a screen, so that no row passes unseen.
  const bool olderShown = waitUntil(
      [&] {
        if (app.text(kHistoryList).contains("第 2485 ")) return true;
        app.scroll(kHistoryList, 1);
        return false;
      },
      30s);
  EXPECT_TRUE(olderShown) << app.text(kHistoryList).toStdString();
  grabEndToEnd(app, "history-older-page");

  // A new conversation shows nothing of the one before, nor of any other.
  ASSERT_TRUE(app.click("新建会话"));
  ASSERT_TRUE(waitUntil([&] { return !app.text(kHistoryList).contains("第 2500 次回答"); }, 10s));
  ASSERT_TRUE(app.waitShown("composer-editor", 20s));
  ASSERT_TRUE(
      app.type("composer-editor", "你好，帮我记一下明天下午三点和王经理开会\n顺便提醒我带合同"));
  ASSERT_TRUE(app.key("composer-editor", "Return"));
  ASSERT_TRUE(app.waitShown("composer-editor", 40s));
  // Listed under its first question's first line once the round is done.
  EXPECT_TRUE(app.waitShown("你好，帮我记一下明天下午三点和王经理开会", 20s));
  const QString chat = app.text(kHistoryList);
  EXPECT_TRUE(chat.contains("王经理开会")) << chat.toStdString();
  EXPECT_FALSE(chat.contains("上季度三家门店的毛利")) << chat.toStdString();
  EXPECT_FALSE(chat.contains("第 2500 次回答")) << chat.toStdString();
  grabEndToEnd(app, "history-new-conversation");

  // A conversation of the demo with a picture in its history.
  ASSERT_TRUE(app.click("Q3 门店毛利分析"));
  ASSERT_TRUE(app.waitText(kHistoryList, "浦东店的下降主要来自 9 月的促销", 20s))
      << app.text(kHistoryList).toStdString();
  grabEndToEnd(app, "history-picture");
}

}  // namespace
