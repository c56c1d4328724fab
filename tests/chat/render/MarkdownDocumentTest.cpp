#include "chat/render/MarkdownDocument.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/render/MarkdownTheme.h"

#include <gtest/gtest.h>

namespace {

// The lines of the document's first paragraph laid out at `width`, as text.
QStringList linesAt(const QString& text, qreal width) {
  MarkdownRenderCache cache;
  const MarkdownPrepared prepared = cache.prepared(text, MarkdownTheme::forDarkMode(false));
  MarkdownDocument& document = *prepared.document;
  document.layOut(width);
  const MarkdownParagraph& p = document.paragraphs.front();
  QStringList lines;
  for (const MarkdownLine& line : p.lines) {
    EXPECT_LE(line.x + line.width, width + 0.5)
        << p.text.mid(line.start, line.length).toStdString();
    lines.append(p.text.mid(line.start, line.length).trimmed());
  }
  return lines;
}

TEST(MarkdownDocumentTest, ChineseWrapsBetweenCharactersButKeepsPunctuationWithItsNeighbour) {
  const QString text = QStringLiteral(
      "迁移期间所有写请求都会同时写入新旧两个集群，读请求按照灰度比例逐步切到新集群。");
  for (const qreal width : {90.0, 120.0, 150.0, 200.0, 260.0}) {
    const QStringList lines = linesAt(text, width);
    EXPECT_GT(lines.size(), 1) << width;
    EXPECT_EQ(lines.join(QString()), text) << width;
    for (const QString& line : lines) {
      EXPECT_FALSE(line.startsWith(u'，') || line.startsWith(u'。')) << line.toStdString();
    }
  }
}

TEST(MarkdownDocumentTest, OtherTextWrapsAtSpacesAndLongWordsBreakAnywhere) {
  const QStringList words = linesAt(QStringLiteral("alpha beta gamma delta epsilon"), 90);
  for (const QString& line : words)
    for (const QString& word : line.split(u' '))
      EXPECT_TRUE(QStringLiteral("alpha beta gamma delta epsilon").split(u' ').contains(word))
          << line.toStdString();
  const QStringList long_ = linesAt(QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"), 60);
  EXPECT_GT(long_.size(), 1);
  EXPECT_EQ(long_.join(QString()), QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789"));
}

TEST(MarkdownDocumentTest, LayingOutAgainAtAnotherWidthChangesTheHeight) {
  MarkdownRenderCache cache;
  const MarkdownPrepared prepared =
      cache.prepared(QStringLiteral("这是一段需要折行的文字，宽度越窄行数越多，高度也就越高。"),
                     MarkdownTheme::forDarkMode(false));
  prepared.document->layOut(120);
  const qreal narrow = prepared.document->size().height();
  prepared.document->layOut(600);
  EXPECT_LT(prepared.document->size().height(), narrow);
}

}  // namespace
