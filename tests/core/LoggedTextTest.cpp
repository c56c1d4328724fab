#include "core/LoggedText.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// A typed text is told by its length and a tag: equal texts share a tag within the run, other
// texts do not, and neither the text nor any piece of it is in what a line says.
TEST(LoggedText, ATypedTextIsItsLengthAndATagNeverItsWords) {
  const QString title = QStringLiteral("私密标题XYZ 👩‍👩‍👧");
  const QString said = LoggedText::typed(title);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^len=9 #[0-9a-f]{8}$")).match(said).hasMatch())
      << said.toStdString();
  EXPECT_EQ(LoggedText::typed(title), said);
  EXPECT_NE(LoggedText::typed(title + QLatin1Char('!')), said);
  for (const QString& piece : {QStringLiteral("私密"), QStringLiteral("XYZ"), QStringLiteral("标")})
    EXPECT_FALSE(said.contains(piece)) << piece.toStdString();
  EXPECT_EQ(LoggedText::typed(QString()), QStringLiteral("len=0"));
}

// A path keeps only its kind: the suffix of a plain file, a tag of the whole path.
TEST(LoggedText, APathIsATagAndItsPlainSuffix) {
  const struct {
    const char* path;
    const char* pattern;
  } cases[] = {
      {"/home/ming/文档/合同.docx", "^#[0-9a-f]{8}\\.docx$"},
      {"/home/ming/Report.PDF", "^#[0-9a-f]{8}\\.pdf$"},
      {"/home/ming/项目A", "^#[0-9a-f]{8}$"},
      {"/home/ming/备份.我的草稿", "^#[0-9a-f]{8}$"},
      {"", "^-$"},
  };
  for (const auto& c : cases) {
    const QString said = LoggedText::path(QString::fromUtf8(c.path));
    EXPECT_TRUE(QRegularExpression(QString::fromUtf8(c.pattern)).match(said).hasMatch())
        << c.path << " -> " << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("ming")));
  }
  EXPECT_NE(LoggedText::path(QStringLiteral("/home/ming/a.txt")),
            LoggedText::path(QStringLiteral("/home/ming/b.txt")));
}

}  // namespace
