// The text a finished reply is rendered from, for each choice of texts the block pre-passes
// apply to, and the look and highlighter the reply views share.
#include "chat/render/MarkdownReply.h"

#include "chat/render/MarkdownDocument.h"
#include "ui/AppFont.h"

#include <gtest/gtest.h>

namespace {

struct SourceCase {
  const char* name;
  const char* input;
  const char* blockMarkdownOnly;  // the reply views' and the release notes' source
  const char* everyText;          // the file preview's and the render cache's source
};

void PrintTo(const SourceCase& c, std::ostream* os) {
  *os << c.name;
}

class MarkdownReplySourceTest : public testing::TestWithParam<SourceCase> {};

TEST_P(MarkdownReplySourceTest, TheBlockPrepassesRunOnTheTextsTheyAreChosenFor) {
  const QString input = QString::fromUtf8(GetParam().input);
  EXPECT_EQ(MarkdownReply::source(input), QString::fromUtf8(GetParam().blockMarkdownOnly));
  EXPECT_EQ(MarkdownReply::source(input, MarkdownReply::Prepass::everyText),
            QString::fromUtf8(GetParam().everyText));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownReplySourceTest,
    testing::Values(
        SourceCase{"inline range", "5~10 天", "5~10 天", "5\\~10 天"},
        SourceCase{"inline URL before CJK punctuation", "见https://a.com/x，好",
                   "见https://a.com/x，好", "见<https://a.com/x>，好"},
        SourceCase{"inline pipe", "a | b", "a | b", "a | b"},
        SourceCase{"heading with a range", "# 5~10 天", "# 5\\~10 天", "# 5\\~10 天"},
        SourceCase{"list item with a URL", "- 地址：https://a.com/x", "- 地址：<https://a.com/x>",
                   "- 地址：<https://a.com/x>"},
        SourceCase{"list item with a pipe", "- a | b", "- a | b", "- a | b"},
        SourceCase{"fenced code keeps its tildes", "```\n1~2\n```\n3~4", "```\n1~2\n```\n3\\~4",
                   "```\n1~2\n```\n3\\~4"},
        SourceCase{"table rows fitted to the header",
                   "| A | B |\n|:---:|:---:|\n| 1 | 2 | 3 |\n| x |",
                   "| A | B |\n| --- | --- |\n| 1 | 2 3 |\n| x |  |",
                   "| A | B |\n| --- | --- |\n| 1 | 2 3 |\n| x |  |"},
        SourceCase{"glued delimiter row below a heading", "# 表\n| A | B |\n| --- | --- | 1 | 2 |",
                   "# 表\n| A | B |\n| --- | --- |\n| 1 | 2 |",
                   "# 表\n| A | B |\n| --- | --- |\n| 1 | 2 |"},
        SourceCase{"table cells escaped and linked",
                   "| 天数 | 链接 |\n| --- | --- |\n| 5~10 | 见https://a.com/x，好 |",
                   "| 天数 | 链接 |\n| --- | --- |\n| 5\\~10 | 见<https://a.com/x>，好 |",
                   "| 天数 | 链接 |\n| --- | --- |\n| 5\\~10 | 见<https://a.com/x>，好 |"},
        SourceCase{"empty", "", "", ""}));

TEST(MarkdownReplyTest, TheLookAtABodySizeKeepsTheAppearancesColours) {
  for (const bool dark : {false, true}) {
    const MarkdownTheme& base = MarkdownTheme::forDarkMode(dark);
    const MarkdownTheme look = MarkdownReply::themeAtBodySize(dark, 13);
    EXPECT_EQ(look.isDark, dark);
    EXPECT_EQ(look.text, base.text);
    EXPECT_EQ(look.link, base.link);
    EXPECT_EQ(look.code, base.code);
    EXPECT_EQ(look.body, appFont(13));
    EXPECT_EQ(look.strong, appFont(13, QFont::Bold));
    EXPECT_NE(look.body, base.body);
  }
}

TEST(MarkdownReplyTest, ARenderedReplyColoursItsCodeWithTheSharedHighlighter) {
  const QString code = QStringLiteral("let range = \"5~10\"");
  const MarkdownPrepared prepared = MarkdownReply::rendered(
      QStringLiteral("# 代码\n```swift\n%1\n```").arg(code), MarkdownTheme::forDarkMode(false));
  ASSERT_TRUE(prepared.document);
  EXPECT_TRUE(prepared.hasBlock);
  EXPECT_TRUE(MarkdownReply::sharedHighlighter().isCached(code, QStringLiteral("swift")));
}

}  // namespace
