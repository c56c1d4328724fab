#include "chat/engine/ToolResultText.h"

#include <gtest/gtest.h>

namespace {

TEST(ToolResultTextTest, KeepsUpToTheLimitAndNotesTheSizeBeyond) {
  struct Case {
    const char* name;
    QString content;
    bool truncated;
    qsizetype characters;
    qint64 kb;
  };
  const Case cases[] = {
      {"exactly 3000", QString(3000, QLatin1Char('a')), false, 0, 0},
      {"3001 ASCII", QString(3001, QLatin1Char('a')), true, 3001, 2},
      // Three UTF-8 bytes each: 3001 × 3 = 9003 bytes.
      {"3001 CJK", QString(3001, QChar(0x4E2D)), true, 3001, 8},
  };
  for (const Case& c : cases) {
    const ToolResultText result = ToolResultText::cap(c.content);
    EXPECT_EQ(result.truncated, c.truncated) << c.name;
    if (!c.truncated) {
      EXPECT_EQ(result.text, c.content) << c.name;
      continue;
    }
    EXPECT_EQ(result.originalCharacters, c.characters) << c.name;
    EXPECT_EQ(result.originalKB, c.kb) << c.name;
    EXPECT_EQ(result.text,
              c.content.left(3000) + QStringLiteral("\n…[结果已截断，原始大小约 %1 KB]").arg(c.kb))
        << c.name;
  }
}

TEST(ToolResultTextTest, CutsWholeCharacters) {
  // 3001 emoji: the cut falls after the 3000th character, never inside a surrogate pair.
  const QString emoji = QStringLiteral("😀").repeated(3001);
  const ToolResultText result = ToolResultText::cap(emoji);
  ASSERT_TRUE(result.truncated);
  EXPECT_TRUE(result.text.startsWith(emoji.left(6000) + QLatin1Char('\n')));
  EXPECT_EQ(result.originalCharacters, 3001);
}

}  // namespace
