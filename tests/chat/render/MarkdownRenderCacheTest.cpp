#include "chat/render/MarkdownBlockLines.h"
#include "chat/render/MarkdownDocument.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/render/MarkdownTheme.h"

#include <gtest/gtest.h>

namespace {

const MarkdownTheme& light() {
  return MarkdownTheme::forDarkMode(false);
}

TEST(MarkdownRenderCacheTest, ImageBetweenParagraphsGivesThreeSegments) {
  const auto segments = MarkdownRenderCache::imageSegments(
      QStringLiteral("开头\n\n![图](https://a.com/1.png)\n\n![](https://a.com/2.png)\n结尾  "));
  ASSERT_TRUE(segments);
  QStringList ids;
  for (const ChatTextSegment& segment : *segments) ids.append(segment.id());
  EXPECT_EQ(ids, (QStringList{QStringLiteral("t0"), u"i1\u0001https://a.com/1.png"_qs,
                              u"i2\u0001https://a.com/2.png"_qs, QStringLiteral("t3")}));
  EXPECT_EQ(segments->first().text, QStringLiteral("开头"));
  EXPECT_EQ(segments->last().text, QStringLiteral("结尾  "));
}

TEST(MarkdownRenderCacheTest, TextsWithoutImageSegments) {
  for (const char* text : {"![x](HTTPS://a.com/1.png)", "![x](https://a.com/a b.png)",
                           "| ![x](https://a.com/1.png) | b |", "没有图片"})
    EXPECT_FALSE(MarkdownRenderCache::imageSegments(QString::fromUtf8(text))) << text;
}

TEST(MarkdownRenderCacheTest, ImageSegmentsWinOverBlockMarkdown) {
  MarkdownRenderCache cache;
  const MarkdownPrepared prepared =
      cache.prepared(QStringLiteral("# 标题\n- 项\n![x](https://a.com/1.png)"), light());
  EXPECT_TRUE(prepared.imageSegments);
  EXPECT_FALSE(prepared.hasBlock);
}

struct BlockCase {
  const char* text;
  bool block;
};

class ContainsBlockMarkdownTest : public testing::TestWithParam<BlockCase> {};

TEST_P(ContainsBlockMarkdownTest, Detects) {
  EXPECT_EQ(MarkdownBlockLines::containsBlockMarkdown(QString::fromUtf8(GetParam().text)),
            GetParam().block)
      << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, ContainsBlockMarkdownTest,
                         testing::Values(BlockCase{"# 标题", true}, BlockCase{"#标题", false},
                                         BlockCase{"####### 七个", false},
                                         BlockCase{"> 引用", true}, BlockCase{"- 项", true},
                                         BlockCase{"1) 项", true}, BlockCase{"３. 项", true},
                                         BlockCase{"3.14 元", false}, BlockCase{"---", true},
                                         BlockCase{"* * *", true}, BlockCase{"|--|", true},
                                         BlockCase{"```\nx", true},
                                         BlockCase{"普通 *强调* 文字", false}));

TEST(BlockLineAttributedTest, RendersEachKindOfLine) {
  const auto heading = MarkdownBlockLines::blockLineAttributed(u"# 大标题", false);
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->text(), QStringLiteral("大标题"));
  EXPECT_EQ(heading->styleAt(0).size, 19);
  EXPECT_TRUE(heading->styleAt(0).flags & MarkdownStyle::strong);
  EXPECT_EQ(MarkdownBlockLines::blockLineAttributed(u"### 小", false)->styleAt(0).size, 15);

  const auto numbered = MarkdownBlockLines::blockLineAttributed(u"  2) 第二", false);
  EXPECT_EQ(numbered->text(), QStringLiteral("  2. 第二"));
  EXPECT_EQ(MarkdownBlockLines::blockLineAttributed(u"- - -", false)->text(),
            QStringLiteral("  \u2022 - -").trimmed());

  const auto rule = MarkdownBlockLines::blockLineAttributed(u"---", false);
  EXPECT_EQ(rule->text(), QString(10, QChar(0x2500)));
  EXPECT_EQ(rule->styleAt(0).colour, MarkdownStyle::Colour::secondary);

  const auto quote = MarkdownBlockLines::blockLineAttributed(u"  > 引 **用**", false);
  EXPECT_EQ(quote->text(), QStringLiteral("\u258F 引 用"));
  EXPECT_EQ(quote->styleAt(quote->size() - 1).colour, MarkdownStyle::Colour::secondary);

  EXPECT_FALSE(MarkdownBlockLines::blockLineAttributed(u"```swift", false));
  EXPECT_FALSE(MarkdownBlockLines::blockLineAttributed(u"| --- | :-: |", false));
  const auto spaces = MarkdownBlockLines::blockLineAttributed(u"   ", false);
  ASSERT_TRUE(spaces);
  EXPECT_TRUE(spaces->isEmpty());
}

TEST(BlockLineAttributedTest, LinkifyDetectsLinksOnTheLine) {
  const auto plain = MarkdownBlockLines::blockLineAttributed(u"见 https://a.com", false);
  const auto linked = MarkdownBlockLines::blockLineAttributed(u"见 https://a.com", true);
  EXPECT_TRUE(plain->links().isEmpty());
  ASSERT_EQ(linked->links().size(), 1);
  EXPECT_EQ(linked->links().first().url, QStringLiteral("https://a.com"));
}

TEST(MarkdownRenderCacheTest, KindsOfRendering) {
  MarkdownRenderCache cache;
  const MarkdownPrepared lines = cache.prepared(QStringLiteral("## 标题\n\n\n正文"), light());
  EXPECT_TRUE(lines.hasBlock);
  ASSERT_TRUE(lines.selectableAttributed);
  EXPECT_FALSE(lines.content);
  // Two blank lines in a row: the second and third line feeds are compacted.
  const QString& text = lines.selectableAttributed->text();
  EXPECT_EQ(text, QStringLiteral("标题\n\n\n正文"));
  EXPECT_EQ(lines.selectableAttributed->styleAt(2).size, 0);
  EXPECT_EQ(lines.selectableAttributed->styleAt(3).size, 9);
  EXPECT_EQ(lines.selectableAttributed->styleAt(4).size, 9);

  const MarkdownPrepared fenced = cache.prepared(QStringLiteral("```\ncode\n```"), light());
  EXPECT_TRUE(fenced.hasBlock);
  EXPECT_TRUE(fenced.content);
  EXPECT_FALSE(fenced.selectableAttributed);

  const MarkdownPrepared inlineText = cache.prepared(QStringLiteral("只是 **文字**"), light());
  EXPECT_FALSE(inlineText.hasBlock);
  EXPECT_EQ(inlineText.inlineAttributed, inlineText.selectableAttributed);
  EXPECT_EQ(inlineText.inlineAttributed->text(), QStringLiteral("只是 文字"));
}

TEST(MarkdownRenderCacheTest, BrokenTableIsRepairedBeforeParsing) {
  MarkdownRenderCache cache;
  const MarkdownPrepared prepared = cache.prepared(
      QStringLiteral("| 名称 数量 |\n| --- | --- |\n| 苹果 3 |\n| 梨 | 5 | 个 |"), light());
  ASSERT_TRUE(prepared.content);
  const QString plain = prepared.document->plainText();
  for (const char* cell : {"名称", "数量", "苹果", "3", "梨", "5 个"})
    EXPECT_TRUE(plain.contains(QString::fromUtf8(cell))) << cell;
  EXPECT_FALSE(plain.contains(u'|'));
}

TEST(MarkdownRenderCacheTest, EvictsTheOldestInsertionFirst) {
  MarkdownRenderCache cache(300);
  for (int i = 0; i < 300; ++i) cache.prepared(QString::number(i), light());
  cache.prepared(QStringLiteral("0"), light());  // a hit does not refresh the entry
  cache.prepared(QStringLiteral("300"), light());
  EXPECT_EQ(cache.count(), 300);
  EXPECT_FALSE(cache.contains(QStringLiteral("0"), light()));
  EXPECT_TRUE(cache.contains(QStringLiteral("1"), light()));
  EXPECT_TRUE(cache.contains(QStringLiteral("300"), light()));
}

// Long replies are held by their characters too: the oldest go until a new one fits, and a
// text heavier than the whole budget is rendered but not kept.
TEST(MarkdownRenderCacheTest, KeepsTextsWithinItsCharacterBudget) {
  MarkdownRenderCache cache(300, 100);
  const QString a(40, u'甲'), b(40, u'乙'), c(40, u'丙'), tooLong(101, u'丁');
  for (const QString& text : {a, b, c}) cache.prepared(text, light());
  EXPECT_EQ(cache.count(), 2);
  EXPECT_FALSE(cache.contains(a, light()));
  EXPECT_TRUE(cache.prepared(tooLong, light()).document);
  EXPECT_FALSE(cache.contains(tooLong, light()));
  EXPECT_TRUE(cache.contains(b, light()));
  EXPECT_TRUE(cache.contains(c, light()));
}

TEST(MarkdownRenderCacheTest, AppearanceSwitchNeverServesTheOtherLooksColours) {
  MarkdownRenderCache cache;
  const QString text = QStringLiteral("> 引用\n\n---");
  const MarkdownPrepared inLight = cache.prepared(text, MarkdownTheme::forDarkMode(false));
  const MarkdownPrepared inDark = cache.prepared(text, MarkdownTheme::forDarkMode(true));
  EXPECT_NE(inLight.document, inDark.document);
  const auto quoteColour = [](const MarkdownPrepared& prepared) {
    return prepared.document->paragraphs.front().colour;
  };
  EXPECT_EQ(quoteColour(inLight), MarkdownTheme::forDarkMode(false).secondary);
  EXPECT_EQ(quoteColour(inDark), MarkdownTheme::forDarkMode(true).secondary);
  EXPECT_EQ(cache.prepared(text, MarkdownTheme::forDarkMode(false)).document, inLight.document);
}

}  // namespace
