// The typewriter of streaming text: pace, word snapping, the stable prefix rendered once, the
// fall back to plain lines, and the fading tail.
#include "chat/ui/StreamingTextReveal.h"

#include <gtest/gtest.h>

namespace {

TEST(StreamingTextRevealTest, EachTickRevealsAQuarterOfWhatIsHidden) {
  StreamingTextReveal reveal;
  const QString text = QString(100, u'中');
  ASSERT_TRUE(reveal.start(text, true, false));
  QList<qsizetype> steps;
  qsizetype before = 0;
  while (reveal.tick()) {
    steps.append(reveal.revealed() - before);
    before = reveal.revealed();
  }
  steps.append(reveal.revealed() - before);
  EXPECT_EQ(steps.mid(0, 11), (QList<qsizetype>{25, 18, 14, 10, 8, 6, 4, 3, 3, 2, 1}));
  EXPECT_EQ(reveal.revealed(), 100);
  EXPECT_EQ(reveal.tailText(), text) << "no line feed: everything is tail";
}

TEST(StreamingTextRevealTest, ACutInsideAnEnglishWordMovesToItsEnd) {
  const QStringList word = StreamingTextReveal::characters(QStringLiteral("say hello world"));
  EXPECT_EQ(StreamingTextReveal::snapToWordEnd(word, 6), 9);
  EXPECT_EQ(StreamingTextReveal::snapToWordEnd(word, 3), 3) << "a cut before a space stays";
  EXPECT_EQ(StreamingTextReveal::snapToWordEnd(word, 0), 0);
  const QStringList run = StreamingTextReveal::characters(QString(40, u'a'));
  EXPECT_EQ(StreamingTextReveal::snapToWordEnd(run, 5), 21);
  const QStringList chinese = StreamingTextReveal::characters(QStringLiteral("你好世界"));
  EXPECT_EQ(StreamingTextReveal::snapToWordEnd(chinese, 2), 2);
  EXPECT_EQ(StreamingTextReveal::characters(QStringLiteral("a\r\nb👍🏽")).size(), 4)
      << "CR LF and a toned emoji are one character each";
}

// A text that grows chunk by chunk is cut into the same characters as the whole text, also
// where a chunk ends inside one character.
TEST(StreamingTextRevealTest, AGrowingTextIsCutAsTheWholeTextIs) {
  const QList<QStringList> cases = {
      {QStringLiteral("a\r"), QStringLiteral("\nb")},
      {QStringLiteral("👍"), QStringLiteral("🏽好")},
      {QStringLiteral("e"), QStringLiteral("\u0301"), QStringLiteral("x")},
      {QStringLiteral("🇨"), QStringLiteral("🇳🇯"), QStringLiteral("🇵")},
      {QStringLiteral("数据"), QStringLiteral("显示\n\n"), QStringLiteral("下一段")},
  };
  for (const QStringList& chunks : cases) {
    StreamingTextReveal reveal;
    QString text;
    for (const QString& chunk : chunks) {
      text += chunk;
      reveal.start(text, true, false);
      while (reveal.tick()) {
      }
    }
    StreamingTextReveal whole;
    whole.start(text, true, false);
    while (whole.tick()) {
    }
    EXPECT_EQ(reveal.length(), StreamingTextReveal::characters(text).size()) << text.toStdString();
    EXPECT_EQ(reveal.tailText(), whole.tailText()) << text.toStdString();
    EXPECT_EQ(reveal.stableText().text(), whole.stableText().text()) << text.toStdString();
  }
  StreamingTextReveal shorter;
  shorter.start(QStringLiteral("第一段\n第二段"), true, false);
  shorter.start(QStringLiteral("第一"), true, false);
  EXPECT_EQ(shorter.length(), 2) << "a text that shrank is cut again";
}

TEST(StreamingTextRevealTest, FinishedLinesEnterThePrefixOnceWithShortBlankSeparators) {
  StreamingTextReveal reveal;
  reveal.start(QStringLiteral("# 标题\n\n正文\n尾巴"), true, false);
  while (reveal.tick()) {
  }
  EXPECT_EQ(reveal.stableText().text(), QStringLiteral("标题\n\n正文"));
  EXPECT_EQ(reveal.tailText(), QStringLiteral("尾巴"));
  // The separator after the blank line is the short one.
  EXPECT_EQ(reveal.stableText().styleAt(3).size, 9);
  EXPECT_EQ(reveal.stableText().styleAt(2).size, 0);
  EXPECT_FALSE(reveal.degraded());
}

TEST(StreamingTextRevealTest, AFenceLineSwitchesToPlainLinesFromTheStart) {
  StreamingTextReveal reveal;
  reveal.start(QStringLiteral("**一**\n```\ncode\n"), true, false);
  while (reveal.tick()) {
  }
  EXPECT_TRUE(reveal.degraded());
  EXPECT_EQ(reveal.degradedStableText(), QStringLiteral("**一**\n```\ncode\n"));
  EXPECT_TRUE(reveal.tailText().isEmpty());
}

// A table's header and its whole delimiter row draw as a table before any row or line feed
// follows them, rather than as raw pipes in the tail.
TEST(StreamingTextRevealTest, AHeaderOnlyTableIsATableBeforeItsFirstRow) {
  StreamingTextReveal reveal;
  reveal.start(QStringLiteral("结果如下\n| 项目 | 标准 |\n|---|---|"), true, false);
  while (reveal.tick()) {
  }
  EXPECT_TRUE(reveal.degraded());
  EXPECT_EQ(reveal.degradedStableText(), QStringLiteral("结果如下\n| 项目 | 标准 |\n|---|---|"));
  EXPECT_TRUE(reveal.tailText().isEmpty());
  // The first row's line feed and cells then follow as before.
  reveal.start(QStringLiteral("结果如下\n| 项目 | 标准 |\n|---|---|\n| 住宿 |"), true, false);
  while (reveal.tick()) {
  }
  EXPECT_EQ(reveal.degradedStableText(), QStringLiteral("结果如下\n| 项目 | 标准 |\n|---|---|\n"));
  EXPECT_EQ(reveal.tailText(), QStringLiteral("| 住宿 |"));
}

TEST(StreamingTextRevealTest, CarriageReturnLinesStayInTheTailAndShorterTextCutsPositions) {
  StreamingTextReveal reveal;
  reveal.start(QStringLiteral("一\r\n二\r\n"), true, false);
  while (reveal.tick()) {
  }
  EXPECT_TRUE(reveal.stableText().isEmpty());
  EXPECT_EQ(reveal.tailText(), QStringLiteral("一\r\n二\r\n"));

  reveal.start(QStringLiteral("一"), true, false);
  EXPECT_EQ(reveal.revealed(), 1);
  EXPECT_EQ(reveal.tailText(), QStringLiteral("一"));
}

TEST(StreamingTextRevealTest, AFinishedOrLongTextShowsWholeAtOnce) {
  StreamingTextReveal reveal;
  EXPECT_FALSE(reveal.start(QStringLiteral("全部"), false, false));
  EXPECT_EQ(reveal.revealed(), 2);
  StreamingTextReveal longText;
  EXPECT_FALSE(longText.start(QStringLiteral("长"), true, true));
  EXPECT_EQ(longText.revealed(), 1);
}

TEST(StreamingTextRevealTest, TheNewestCharactersFadeUnlessMotionIsReduced) {
  const QList<qreal> six = StreamingTextReveal::tailOpacities(8, false);
  EXPECT_DOUBLE_EQ(six[0], 1.0);
  EXPECT_DOUBLE_EQ(six[2], 1.0) << "the sixth from the end is opaque";
  EXPECT_NEAR(six[7], 0.2 + 0.8 / 6, 1e-9);
  const QList<qreal> three = StreamingTextReveal::tailOpacities(3, false);
  EXPECT_NEAR(three[2], 0.2 + 0.8 / 3, 1e-9);
  EXPECT_EQ(StreamingTextReveal::tailOpacities(4, true), QList<qreal>(4, 1.0));
}

}  // namespace
