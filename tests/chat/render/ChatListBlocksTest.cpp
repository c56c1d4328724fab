#include "chat/render/ChatListBlocks.h"

#include "ui/AppFont.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

namespace {

ChatBlockSeg textSeg(const char* text) {
  return {QString::fromUtf8(text)};
}

ChatListModel list(QList<ChatListModel::Item> items, bool loose = false) {
  return {std::move(items), loose};
}

TEST(ChatListBlocksTest, ListBetweenParagraphsGivesThreeSegments) {
  const auto segments = ChatListBlocks::listBlockSegments(QStringLiteral("前言\n\n- 一项\n\n后记"));
  ASSERT_TRUE(segments);
  EXPECT_EQ(*segments,
            (QList<ChatBlockSeg>{textSeg("前言"),
                                 {list({{0, QStringLiteral("\u2022"), QStringLiteral("一项")}})},
                                 textSeg("后记")}));
}

TEST(ChatListBlocksTest, TextsNotDrawnWithListSegments) {
  for (const char* text :
       {"没有列表\n的文字", "- 一项\n```\ncode\n```", "- 一项\n|---|:-:|", "- 一项\n~~~\nx"})
    EXPECT_FALSE(ChatListBlocks::listBlockSegments(QString::fromUtf8(text))) << text;
}

TEST(ChatListBlocksTest, ContinuationLinesAndLooseLists) {
  const auto segments = ChatListBlocks::listBlockSegments(
      QStringLiteral("- 一\n  续行\n\n- 二\n   \n  缩进但在空行后\n不缩进"));
  ASSERT_TRUE(segments);
  ASSERT_EQ(segments->size(), 2);
  EXPECT_EQ(segments->at(0).list(), list({{0, QStringLiteral("\u2022"), QStringLiteral("一\n续行")},
                                          {0, QStringLiteral("\u2022"), QStringLiteral("二")}},
                                         true));
  EXPECT_EQ(segments->at(1).text(), QStringLiteral("  缩进但在空行后\n不缩进"));
}

TEST(ChatListBlocksTest, DepthFromIndentation) {
  const auto segments =
      ChatListBlocks::listBlockSegments(QStringLiteral("- a\n  - b\n            - c\n\t- d"));
  ASSERT_TRUE(segments);
  QList<int> depths;
  for (const ChatListModel::Item& item : segments->at(0).list().items) depths.append(item.depth);
  EXPECT_EQ(depths, (QList<int>{0, 1, 5, 0}));
}

struct MarkerCase {
  const char* line;
  const char* marker;  // null: no item
  const char* body;
};

void PrintTo(const MarkerCase& c, std::ostream* os) {
  *os << c.line;
}

class ParseListMarkerTest : public testing::TestWithParam<MarkerCase> {};

TEST_P(ParseListMarkerTest, ReadsMarkers) {
  const auto marker = ChatListBlocks::parseListMarker(QString::fromUtf8(GetParam().line));
  if (!GetParam().marker) {
    EXPECT_FALSE(marker);
    return;
  }
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->marker, QString::fromUtf8(GetParam().marker));
  EXPECT_EQ(marker->body, QString::fromUtf8(GetParam().body));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseListMarkerTest,
    testing::Values(MarkerCase{"- 项", "\u2022", "项"},
                    MarkerCase{"*   多空格", "\u2022", "多空格"}, MarkerCase{"+ ", "\u2022", ""},
                    MarkerCase{"-字", nullptr, nullptr}, MarkerCase{"-", nullptr, nullptr},
                    MarkerCase{"3.", nullptr, nullptr}, MarkerCase{"1234. x", nullptr, nullptr},
                    MarkerCase{"12) 项", "12.", "项"}, MarkerCase{"３. 全角", "３.", "全角"},
                    MarkerCase{"3.14 元", nullptr, nullptr}, MarkerCase{"", nullptr, nullptr}));

TEST(ChatListBlocksTest, LeadingEmphasisPhrase) {
  EXPECT_EQ(ChatListBlocks::leadingEmphasisPhrase(u"要点：内容"), QStringLiteral("要点："));
  EXPECT_EQ(ChatListBlocks::leadingEmphasisPhrase(u"Note: text"), QStringLiteral("Note:"));
  EXPECT_EQ(ChatListBlocks::leadingEmphasisPhrase(u" 第一行 \n第二行"), QStringLiteral("第一行"));
  EXPECT_FALSE(ChatListBlocks::leadingEmphasisPhrase(u"一二三四五六七八九十一二三：内容"));
  EXPECT_FALSE(ChatListBlocks::leadingEmphasisPhrase(u"要点：  "));
  EXPECT_FALSE(ChatListBlocks::leadingEmphasisPhrase(u"你好，要点：内容"));
  EXPECT_FALSE(ChatListBlocks::leadingEmphasisPhrase(u"没有冒号"));
  EXPECT_FALSE(ChatListBlocks::leadingEmphasisPhrase(u"  \n第二行"));
}

TEST(ChatListBlocksTest, MarkerColumnFitsTheLongestMarker) {
  QList<ChatListModel::Item> items;
  for (int n = 1; n <= 12; ++n) items.append({0, QString::number(n) + u'.', QString()});
  const QFontMetricsF metrics(appFont(15));
  EXPECT_EQ(ChatListBlocks::listMarkerColumnWidth(items, 15),
            int(std::ceil(metrics.horizontalAdvance(QStringLiteral("10. ")))));
  EXPECT_EQ(ChatListBlocks::listMarkerColumnWidth({}, 15),
            int(std::ceil(metrics.horizontalAdvance(QStringLiteral("\u2022 ")))));
}

}  // namespace
