// What a chat row shows for a message: long user input shortened by user-perceived characters
// with the notice of the whole length, and assistant replies that carry deck HTML replaced by
// progress and done texts, while prose that only mentions a tag stays as written.
#include "office/centre/PPTMessageBubble.h"

#include <gtest/gtest.h>

namespace {

PPTChatMessage message(PPTChatMessage::Role role, const QString& text, bool streaming = false,
                       bool initial = false) {
  PPTChatMessage made = PPTChatMessage::make(role, text, false, streaming);
  made.isInitialGeneration = initial;
  return made;
}

QString repeated(const QString& unit, int times) {
  QString text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

const QString kNotice = QStringLiteral("\n\n…（内容较长，此处仅预览前 4000 字，完整 4001 字已随请求发送）");

TEST(PPTMessageTextTest, UserTextIsCutAfterFourThousandCharactersAsTheUserSeesThem) {
  const struct {
    const char* what;
    QString text;
    QString shown;
  } cases[] = {
      {"exactly 4000", repeated("a", 4000), repeated("a", 4000)},
      {"4001 letters", repeated("a", 4001), repeated("a", 4000) + kNotice},
      {"4001 emoji", repeated(QStringLiteral("😀"), 4001), repeated(QStringLiteral("😀"), 4000) + kNotice},
      // A letter with its combining accent counts once and is never split.
      {"4001 combined", repeated(QStringLiteral("e\u0301"), 4001),
       repeated(QStringLiteral("e\u0301"), 4000) + kNotice},
      {"3000 emoji fit", repeated(QStringLiteral("👍🏽"), 3000), repeated(QStringLiteral("👍🏽"), 3000)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PPTMessageBubble::userDisplayText(message(PPTChatMessage::Role::user, c.text)), c.shown)
        << c.what;
}

TEST(PPTMessageTextTest, OnlyAnHTMLDocumentStandsForTheDeck) {
  using Role = PPTChatMessage::Role;
  const QString initialDone = QStringLiteral(
      "✅ PPT 已生成，请在右侧预览区查看。\n点击右侧页码可切换幻灯片，支持进一步对话修改。");
  const QString editDone = QStringLiteral("✅ 修改已应用，右侧预览已同步。\n可继续告诉我需要哪些调整。");
  const QString arriving = QStringLiteral("⏳ 正在生成 PPT 代码...");
  const QString prose = QStringLiteral("页面骨架用 <html> 包住，再写 <body>；结尾别忘了 </html>。");
  const struct {
    const char* what;
    PPTChatMessage message;
    QString shown;
  } cases[] = {
      {"capital opening tag, no end yet", message(Role::assistant, "<HTML lang=\"zh\"><body>", true),
       arriving},
      {"finished without its end tag", message(Role::assistant, "<html><body>"), arriving},
      {"end tag in any case, first deck", message(Role::assistant, "\n  <!DOCTYPE html><html></HTML>", false, true),
       initialDone},
      {"end tag, an edit", message(Role::assistant, "<!doctype html>\n<html></html>"), editDone},
      {"prose mentioning the tag", message(Role::assistant, prose), prose},
      {"prose mentioning the opening tag only", message(Role::assistant, "可以用 <html 开头"),
       QStringLiteral("可以用 <html 开头")},
      {"empty while writing a deck", message(Role::assistant, "", true, true),
       QStringLiteral("⏳ 正在生成 PPT...")},
      {"empty while thinking", message(Role::assistant, "", true), QStringLiteral("⏳ 思考中...")},
      {"empty and finished", message(Role::assistant, ""), QString()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PPTMessageBubble::assistantDisplayText(c.message), c.shown) << c.what;
}

}  // namespace
