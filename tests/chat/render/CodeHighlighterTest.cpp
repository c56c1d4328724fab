#include "chat/render/CodeHighlighter.h"

#include <gtest/gtest.h>

namespace {

using Colour = MarkdownStyle::Colour;

// The pieces of `code` that carry `colour`, in order.
QStringList coloured(const char* code, const char* language, Colour colour) {
  const MarkdownAttributedText out =
      CodeHighlighter::tokenize(QString::fromUtf8(code), QString::fromLatin1(language));
  QStringList pieces;
  for (const MarkdownStyleRun& run : out.runs())
    if (run.style.colour == colour) pieces.append(out.text().mid(run.start, run.length));
  return pieces;
}

TEST(CodeHighlighterTest, GenericFamilyWithoutLabel) {
  EXPECT_EQ(CodeHighlighter::languageLabel(std::nullopt), QStringLiteral("代码"));
  EXPECT_EQ(CodeHighlighter::languageLabel(QStringLiteral("  ")), QStringLiteral("代码"));
  EXPECT_EQ(CodeHighlighter::languageLabel(QStringLiteral(" go ")), QStringLiteral("go"));
  EXPECT_EQ(coloured("a // one\nb # two", "", Colour::codeComment),
            (QStringList{QStringLiteral("// one"), QStringLiteral("# two")}));
}

TEST(CodeHighlighterTest, KeywordsAreLookedUpInLowerCaseToo) {
  EXPECT_EQ(coloured("SELECT a FROM t", "sql", Colour::codeKeyword),
            (QStringList{QStringLiteral("SELECT"), QStringLiteral("FROM")}));
  EXPECT_EQ(coloured("Self.x", "swift", Colour::codeKeyword), QStringList{QStringLiteral("Self")});
}

TEST(CodeHighlighterTest, JsonHasNoComments) {
  const char* json = R"({"a": true, "b": 12 // x
})";
  EXPECT_EQ(coloured(json, "json", Colour::codeKeyword), QStringList{QStringLiteral("true")});
  EXPECT_EQ(coloured(json, "json", Colour::codeString),
            (QStringList{QStringLiteral("\"a\""), QStringLiteral("\"b\"")}));
  EXPECT_EQ(coloured(json, "json", Colour::codeNumber), QStringList{QStringLiteral("12")});
  EXPECT_TRUE(coloured(json, "json", Colour::codeComment).isEmpty());
}

TEST(CodeHighlighterTest, NumbersWordsAndStrings) {
  EXPECT_EQ(coloured("x = 0x1F_FF + 3.14 + abc123", "", Colour::codeNumber),
            (QStringList{QStringLiteral("0x1F_FF"), QStringLiteral("3.14")}));
  EXPECT_EQ(coloured("it's fine\nnext 'line'", "", Colour::codeString),
            (QStringList{QStringLiteral("'s fine"), QStringLiteral("'line'")}));
  EXPECT_EQ(coloured(R"(s = "a\"b" + c)", "py", Colour::codeString),
            QStringList{QStringLiteral(R"("a\"b")")});
  EXPECT_EQ(coloured("/* open", "c", Colour::codeComment), QStringList{QStringLiteral("/* open")});
}

TEST(CodeHighlighterTest, CacheDropsTheOldestInsertionFirst) {
  CodeHighlighter highlighter(120);
  const QString first = QStringLiteral("let a = 1");
  EXPECT_EQ(highlighter.highlighted(first, QStringLiteral("swift")),
            CodeHighlighter::tokenize(first, QStringLiteral("swift")));
  for (int i = 1; i <= 119; ++i) highlighter.highlighted(QString::number(i), std::nullopt);
  highlighter.highlighted(first, QStringLiteral("swift"));  // a hit does not refresh it
  EXPECT_TRUE(highlighter.isCached(first, QStringLiteral("swift")));
  highlighter.highlighted(QStringLiteral("120"), std::nullopt);
  EXPECT_EQ(highlighter.cachedCount(), 120);
  EXPECT_FALSE(highlighter.isCached(first, QStringLiteral("swift")));
  EXPECT_TRUE(highlighter.isCached(QStringLiteral("1"), std::nullopt));
  EXPECT_FALSE(highlighter.isCached(first, std::nullopt)) << "the label is part of the key";
}

}  // namespace
