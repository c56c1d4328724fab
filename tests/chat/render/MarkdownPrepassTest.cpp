#include "chat/render/MarkdownPrepass.h"

#include <gtest/gtest.h>

namespace {

struct PrepassCase {
  const char* name;
  const char* input;
  const char* expected;
};

void PrintTo(const PrepassCase& c, std::ostream* os) {
  *os << c.name;
}

class EscapeStrayTildesTest : public testing::TestWithParam<PrepassCase> {};

TEST_P(EscapeStrayTildesTest, EscapesOnlySingleTildesOutsideCodeAndURLs) {
  EXPECT_EQ(MarkdownPrepass::escapeStrayTildes(QString::fromUtf8(GetParam().input)),
            QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeStrayTildesTest,
    testing::Values(
        PrepassCase{"range", "5~10 天", "5\\~10 天"},
        PrepassCase{"strikethrough", "~~删除~~ 保留", "~~删除~~ 保留"},
        PrepassCase{"lone pair", "a ~~ b", "a ~~ b"},
        PrepassCase{"already escaped", "5\\~10", "5\\~10"},
        PrepassCase{"line of one tilde", "~", "\\~"},
        PrepassCase{"inline code", "`a~b` 和 1~2", "`a~b` 和 1\\~2"},
        PrepassCase{"url path", "见 https://x.com/~me 和 3~4", "见 https://x.com/~me 和 3\\~4"},
        PrepassCase{"fenced block", "```\n1~2\n```\n3~4", "```\n1~2\n```\n3\\~4"},
        PrepassCase{"fence closed by tildes", "```\n1~2\n~~~\n3~4", "```\n1~2\n~~~\n3\\~4"},
        PrepassCase{"unclosed fence", "1~2\n```\n3~4\n5~6", "1\\~2\n```\n3~4\n5~6"},
        PrepassCase{"no tilde with fence", "```\ncode\n```", "```\ncode\n```"},
        PrepassCase{"empty", "", ""}));

class AutolinkBareURLsTest : public testing::TestWithParam<PrepassCase> {};

TEST_P(AutolinkBareURLsTest, WrapsURLsTouchingCJKPunctuation) {
  EXPECT_EQ(MarkdownPrepass::autolinkBareURLs(QString::fromUtf8(GetParam().input)),
            QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutolinkBareURLsTest,
    testing::Values(
        PrepassCase{"full-width parentheses", "（https://a.com/x）", "（<https://a.com/x>）"},
        PrepassCase{"full-width comma after", "见https://a.com/x，好", "见<https://a.com/x>，好"},
        PrepassCase{"after colon", "地址：https://a.com/x", "地址：<https://a.com/x>"},
        PrepassCase{"spaces around", "见 https://a.com/x 好", "见 https://a.com/x 好"},
        PrepassCase{"explicit autolink", "（<https://a.com/x>）", "（<https://a.com/x>）"},
        PrepassCase{"link destination", "[链接](https://a.com/x)，好",
                    "[链接](https://a.com/x)，好"},
        PrepassCase{"bare scheme", "http://a，", "http://a，"},
        PrepassCase{"chinese letters up to a comma", "https://a.com/x好的，",
                    "<https://a.com/x好的>，"},
        PrepassCase{"chinese letters up to a space", "https://a.com/x好的 好",
                    "https://a.com/x好的 好"},
        PrepassCase{"chinese letters then space", "：https://a.com/x好 ", "：<https://a.com/x好> "},
        PrepassCase{"inline code", "`（https://a.com/x）`", "`（https://a.com/x）`"},
        PrepassCase{"fenced", "```\n（https://a.com/x）\n```", "```\n（https://a.com/x）\n```"},
        PrepassCase{"no scheme", "（a.com）", "（a.com）"}, PrepassCase{"empty", "", ""}));

TEST(MarkdownPrepassTest, CJKPunctuationRanges) {
  for (const char16_t c : {u'\u2010', u'\u203B', u'\u3000', u'\u3002', u'\uFF01', u'\uFF0C',
                           u'\uFF1A', u'\uFF20', u'\uFF3B', u'\uFF40', u'\uFF5B', u'\uFF65'})
    EXPECT_TRUE(MarkdownPrepass::isCJKPunctuation(QChar(c))) << int(c);
  for (const char16_t c : {u',', u'.', u'a', u'\u4E2D', u'\u203C', u'\uFF10', u'\uFF21'})
    EXPECT_FALSE(MarkdownPrepass::isCJKPunctuation(QChar(c))) << int(c);
}

TEST(MarkdownPrepassTest, LinkRunIsCutAtCJKPunctuation) {
  MarkdownAttributedText text;
  text.appendLink(u"https://a.com/x，后面的字", {}, QStringLiteral("https://a.com/x，后面的字"));
  MarkdownPrepass::trimLinksAtCJKPunctuation(text);
  ASSERT_EQ(text.links().size(), 1);
  EXPECT_EQ(text.links().first().start, 0);
  EXPECT_EQ(text.links().first().length, 15);
  EXPECT_EQ(text.links().first().url, QStringLiteral("https://a.com/x"));
  EXPECT_EQ(text.linkAt(15), nullptr);
}

TEST(MarkdownPrepassTest, InlineMarkdownKeepsBlockSyntaxAndWhitespace) {
  const std::optional<MarkdownAttributedText> text = MarkdownPrepass::inlineMarkdownAttributed(
      QStringLiteral("# 标题\n  **粗**  与 5~10 与 ~~删~~"));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->text(), QStringLiteral("# 标题\n  粗  与 5~10 与 删"));
  const qsizetype strong = text->text().indexOf(u'粗');
  EXPECT_TRUE(text->styleAt(strong).flags & MarkdownStyle::strong);
  const qsizetype struck = text->text().indexOf(u'删');
  EXPECT_TRUE(text->styleAt(struck).flags & MarkdownStyle::strike);
  EXPECT_FALSE(text->styleAt(text->text().indexOf(u'~')).flags & MarkdownStyle::strike);
}

TEST(MarkdownPrepassTest, InlineMarkdownOfEmptyTextIsEmpty) {
  const std::optional<MarkdownAttributedText> text = MarkdownPrepass::inlineMarkdownAttributed({});
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->isEmpty());
}

TEST(MarkdownPrepassTest, DetectedLinksAreAddedAndKept) {
  std::optional<MarkdownAttributedText> text = MarkdownPrepass::inlineMarkdownAttributed(
      QStringLiteral("看 www.example.com/a 或写信 ops@example.com，或 [这里](https://b.com)。"));
  ASSERT_TRUE(text);
  QStringList urls;
  for (const MarkdownLink& link : text->links()) urls.append(link.url);
  EXPECT_EQ(urls, (QStringList{QStringLiteral("http://www.example.com/a"),
                               QStringLiteral("mailto:ops@example.com"),
                               QStringLiteral("https://b.com")}));
}

}  // namespace
