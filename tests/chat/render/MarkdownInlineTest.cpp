#include "chat/render/MarkdownInline.h"

#include <gtest/gtest.h>

namespace {

struct InlineCase {
  const char* source;
  const char* text;
  const char* styled;  // the characters that carry `flag`
  quint8 flag;
};

void PrintTo(const InlineCase& c, std::ostream* os) {
  *os << c.source;
}

class MarkdownInlineTest : public testing::TestWithParam<InlineCase> {};

TEST_P(MarkdownInlineTest, ParsesInlineSyntax) {
  const MarkdownAttributedText out = MarkdownInline::parsed(QString::fromUtf8(GetParam().source));
  EXPECT_EQ(out.text(), QString::fromUtf8(GetParam().text));
  QString styled;
  for (qsizetype i = 0; i < out.size(); ++i)
    if (out.styleAt(i).flags & GetParam().flag) styled.append(out.text()[i]);
  EXPECT_EQ(styled, QString::fromUtf8(GetParam().styled));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownInlineTest,
    testing::Values(InlineCase{"a **b** c", "a b c", "b", MarkdownStyle::strong},
                    InlineCase{"a *b* _c_", "a b c", "bc", MarkdownStyle::emphasis},
                    InlineCase{"***x***", "x", "x", MarkdownStyle::strong},
                    InlineCase{"snake_case_name", "snake_case_name", "", MarkdownStyle::emphasis},
                    InlineCase{"2 * 3 * 4", "2 * 3 * 4", "", MarkdownStyle::emphasis},
                    InlineCase{"~~删~~了", "删了", "删", MarkdownStyle::strike},
                    InlineCase{"~~~x~~~", "~~~x~~~", "", MarkdownStyle::strike},
                    InlineCase{"`a*b*` c", "a*b* c", "a*b*", MarkdownStyle::code},
                    InlineCase{"`` a`b ``", "a`b", "a`b", MarkdownStyle::code},
                    InlineCase{"\\*not\\*", "*not*", "", MarkdownStyle::emphasis},
                    InlineCase{"**未闭合", "**未闭合", "", MarkdownStyle::strong},
                    InlineCase{"**[链接](u)**", "链接", "链接", MarkdownStyle::strong},
                    // Openers left over, skipped or cut off by a pair around them.
                    InlineCase{"*a*a*a", "aa*a", "a", MarkdownStyle::emphasis},
                    InlineCase{"*a **b** c*", "a b c", "a b c", MarkdownStyle::emphasis},
                    InlineCase{"*a**b*", "a**b", "a**b", MarkdownStyle::emphasis},
                    InlineCase{"_a *b_ c*", "a *b c*", "a *b", MarkdownStyle::emphasis},
                    InlineCase{"*a *b *c d*", "*a *b c d", "c d", MarkdownStyle::emphasis},
                    InlineCase{"~~a~ b~~", "a~ b", "a~ b", MarkdownStyle::strike},
                    InlineCase{"[`]`](u)", "]", "]", MarkdownStyle::code},
                    InlineCase{"[a`](u)`", "[a](u)", "](u)", MarkdownStyle::code}));

struct InlineLinkCase {
  const char16_t* source;
  const char16_t* text;
  QList<std::pair<const char16_t*, const char16_t*>> links;  // linked text and address
};

void PrintTo(const InlineLinkCase& c, std::ostream* os) {
  *os << QString::fromUtf16(c.source).toStdString();
}

class MarkdownInlineLinkCaseTest : public testing::TestWithParam<InlineLinkCase> {};

TEST_P(MarkdownInlineLinkCaseTest, FindsLinksWhereTheirBracketsClose) {
  const MarkdownAttributedText out = MarkdownInline::parsed(QString::fromUtf16(GetParam().source));
  EXPECT_EQ(out.text(), QString::fromUtf16(GetParam().text));
  QList<std::pair<QString, QString>> links;
  for (const MarkdownLink& link : out.links())
    links.append({out.text().mid(link.start, link.length), link.url});
  QList<std::pair<QString, QString>> expected;
  for (const auto& [text, url] : GetParam().links)
    expected.append({QString::fromUtf16(text), QString::fromUtf16(url)});
  EXPECT_EQ(links, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownInlineLinkCaseTest,
    testing::Values(
        InlineLinkCase{u"[[a](u)", u"[a", {{u"a", u"u"}}}, InlineLinkCase{u"[[[", u"[[[", {}},
        InlineLinkCase{u"[a [b](u) c](v)", u"a [b](u) c", {{u"a [b](u) c", u"v"}}},
        InlineLinkCase{u"[a\\](u) [b](v)", u"[a](u) b", {{u"b", u"v"}}},
        InlineLinkCase{u"[a][b](u) ![图](p)", u"[a]b 图", {{u"b", u"u"}, {u"图", u"p"}}},
        InlineLinkCase{u"[a](<b c>) [d](e(f)g)", u"a d", {{u"a", u"b c"}, {u"d", u"e(f)g"}}},
        InlineLinkCase{u"[a](b \"t\" [c](d)", u"[a](b \"t\" c", {{u"c", u"d"}}},
        InlineLinkCase{u"[a](<b [c](d)", u"[a](<b c", {{u"c", u"d"}}},
        InlineLinkCase{u"[a](b [c](d) e)", u"[a](b c e)", {{u"c", u"d"}}},
        InlineLinkCase{
            u"<a <https://x.y> <b", u"<a https://x.y <b", {{u"https://x.y", u"https://x.y"}}},
        InlineLinkCase{u"<a<a<a", u"<a<a<a", {}}));

TEST(MarkdownInlineLinkTest, LinksAndAutolinks) {
  const MarkdownAttributedText out = MarkdownInline::parsed(
      u"见 [文档 *一*](https://a.com/d \"标题\") 与 <https://b.com> 与 <c@d.com> 与 [无目标]");
  EXPECT_EQ(out.text(), QStringLiteral("见 文档 一 与 https://b.com 与 c@d.com 与 [无目标]"));
  ASSERT_EQ(out.links().size(), 3);
  EXPECT_EQ(out.links()[0].url, QStringLiteral("https://a.com/d"));
  EXPECT_EQ(out.text().mid(out.links()[0].start, out.links()[0].length), QStringLiteral("文档 一"));
  EXPECT_EQ(out.links()[1].url, QStringLiteral("https://b.com"));
  EXPECT_EQ(out.links()[2].url, QStringLiteral("mailto:c@d.com"));
  EXPECT_TRUE(out.styleAt(out.text().indexOf(u'一')).flags & MarkdownStyle::emphasis);
}

}  // namespace
