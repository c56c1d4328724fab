#include "chat/engine/StreamCharacters.h"
#include "chat/engine/StreamTextRelease.h"

#include <gtest/gtest.h>

namespace {

TEST(StreamTextReleaseTest, ReleasesUpToTheLastClauseBreakOrALongRun) {
  struct Case {
    const char* name;
    QString buffer;
    QString released;
    QString kept;
  };
  const QString run39(39, QLatin1Char('a'));
  const Case cases[] = {
      {"no break", QStringLiteral("你好"), {}, QStringLiteral("你好")},
      {"comma breaks", QStringLiteral("你好，世界"), QStringLiteral("你好，"),
       QStringLiteral("世界")},
      {"last of several breaks", QStringLiteral("一。二，三！四"), QStringLiteral("一。二，三！"),
       QStringLiteral("四")},
      {"line feed breaks", QStringLiteral("a\nb"), QStringLiteral("a\n"), QStringLiteral("b")},
      {"ends on a break", QStringLiteral("世界！"), QStringLiteral("世界！"), {}},
      {"39 characters stay", run39, {}, run39},
      {"40 characters go", run39 + QLatin1Char('b'), run39 + QLatin1Char('b'), {}},
      {"40 characters after a break go too",
       QStringLiteral("x，") + run39 + QLatin1Char('b'),
       QStringLiteral("x，") + run39 + QLatin1Char('b'),
       {}},
      // Characters, not UTF-16 units: 20 emoji are 40 units but 20 characters.
      {"emoji count as one",
       QStringLiteral("😀").repeated(20),
       {},
       QStringLiteral("😀").repeated(20)},
  };
  for (const Case& c : cases) {
    QString buffer = c.buffer;
    EXPECT_EQ(StreamTextRelease::take(buffer), c.released) << c.name;
    EXPECT_EQ(buffer, c.kept) << c.name;
  }
}

TEST(StreamTextReleaseTest, SentenceEndsAreTheClauseBreaksWithoutCommas) {
  const QString breaks = QStringLiteral("。！？!?；;：:…，,、\n");
  for (const QChar c : breaks) {
    EXPECT_TRUE(StreamCharacters::clauseBreakCharacters().contains(c)) << int(c.unicode());
    const bool comma = QStringLiteral("，,、").contains(c);
    EXPECT_EQ(StreamCharacters::endsSentence(QString(c)), !comma) << int(c.unicode());
  }
  EXPECT_EQ(StreamCharacters::clauseBreakCharacters().size(), 14);
  EXPECT_EQ(StreamCharacters::sentenceEndCharacters().size(), 11);
  EXPECT_FALSE(StreamCharacters::endsSentence(QString()));
}

}  // namespace
