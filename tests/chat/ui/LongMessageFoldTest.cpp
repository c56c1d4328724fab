// Folding long chat texts: the length test, the preview, the reader's chunks and the views.
#include "chat/render/MarkdownRenderCache.h"
#include "chat/ui/LongMessageFold.h"
#include "chat/ui/LongMessageFoldViews.h"
#include "chat/ui/LongTextReaderWindow.h"
#include "platform/SettingsStore.h"
#include "support/TestEnvironment.h"
#include "ui/FakeSystemAppearance.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace LongMessageFold;

QString lines(int count, const QString& line = QStringLiteral("行")) {
  QStringList all;
  for (int i = 0; i < count; ++i) all << line;
  return all.join(u'\n');
}

TEST(LongMessageFoldTest, TheLengthTestCountsCharactersAndLines) {
  const QString emoji = QStringLiteral("👍🏽");
  const struct {
    QString text;
    bool isLong;
  } cases[] = {
      {QString(1471, u'字') + lines(30, {}), false},  // 1500 characters, 30 lines
      {QString(1472, u'字') + lines(30, {}), true},
      {lines(31), true},
      {lines(30), false},
      {emoji.repeated(1500), false},  // each emoji with its modifier counts one
      {emoji.repeated(1501), true},
      {QString(1500, u'a'), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isLongText(c.text, userLimits.characters, userLimits.lines), c.isLong)
        << c.text.size();
  EXPECT_EQ(characterCount(emoji + QStringLiteral("中a")), 3);
}

TEST(LongMessageFoldTest, ThePreviewKeepsWholeLinesWithinItsBudget) {
  EXPECT_FALSE(foldedPreview(QStringLiteral("短"), userLimits));
  EXPECT_EQ(*foldedPreview(QString(2000, u'长'), userLimits),
            QString(600, u'长') + QStringLiteral("\n…"));
  EXPECT_EQ(*foldedPreview(lines(40), userLimits), lines(12) + QStringLiteral("\n…"));
  // The next line would pass 600 characters: the preview stops before it.
  const QString wide = QString(299, u'a') + u'\n' + QString(299, u'b') + u'\n' + QString(10, u'c') +
                       u'\n' + lines(40);
  EXPECT_EQ(*foldedPreview(wide, userLimits),
            QString(299, u'a') + u'\n' + QString(299, u'b') + QStringLiteral("\n…"));
  // Blank lines at the end of the preview go before the "…" line.
  const QString blanks = QStringLiteral("开头\n\n\n") + QString(2000, u'x');
  EXPECT_EQ(*foldedPreview(blanks, userLimits), QStringLiteral("开头\n…"));
  EXPECT_EQ(expandLabel(QStringLiteral("中👍🏽")), QStringLiteral("展开全文（2 字）"));
}

TEST(LongMessageFoldTest, TheReaderCutsAtBlankLinesAndKeepsFencesAndTablesWhole) {
  QStringList plain;
  for (int i = 1; i <= 300; ++i) plain << (i % 10 == 0 ? QString() : QStringLiteral("l%1").arg(i));
  const QStringList chunks = splitReaderChunks(plain.join(u'\n'));
  ASSERT_EQ(chunks.size(), 8);
  EXPECT_EQ(chunks[0].split(u'\n').size(), 40) << "cut at the blank line that is line 40";
  EXPECT_TRUE(chunks[1].startsWith(QStringLiteral("l41")));

  const QString code =
      QStringLiteral("```python\n") + lines(200, QStringLiteral("x = 1")) + QStringLiteral("\n```");
  const QStringList fenced = splitReaderChunks(code);
  ASSERT_EQ(fenced.size(), 2);
  EXPECT_EQ(fenced[0].split(u'\n').size(), 161);
  EXPECT_TRUE(fenced[0].endsWith(QStringLiteral("\n```")));
  EXPECT_TRUE(fenced[1].startsWith(QStringLiteral("```python\nx = 1")));

  const QString table =
      QStringLiteral("| a | b |\n|---|---|\n") + lines(200, QStringLiteral("| 1 | 2 |"));
  const QStringList rows = splitReaderChunks(table);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[1].startsWith(QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |")));
  EXPECT_EQ(QStringList(rows).join(u'\n').count(QStringLiteral("| 1 | 2 |")), 200);
}

class LongMessageViewsTest : public testing::Test {
 protected:
  void SetUp() override {
    settings = std::make_unique<SettingsStore>(
        QDir(temporaryHome()).filePath(QStringLiteral("fold-views.ini")));
    theme = std::make_unique<ThemeManager>(*settings, appearance, [](const QString&) {});
  }

  FakeSystemAppearance appearance;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<ThemeManager> theme;
  MarkdownRenderCache cache;
};

TEST_F(LongMessageViewsTest, AnExpandedUserMessageStaysExpandedWhenItsRowIsRebuilt) {
  ExpandedIds ids;
  const QString text = lines(40, QStringLiteral("**粗**"));
  const QString preview = *foldedPreview(text, userLimits);
  auto first = std::make_unique<ChatUserFoldableText>(QStringLiteral("m1"), text, preview, false,
                                                      ids, cache, *theme);
  EXPECT_FALSE(first->isExpanded());
  EXPECT_EQ(first->toggleButton()->text(), QStringLiteral("展开全文（239 字）"));
  first->toggleButton()->click();
  EXPECT_EQ(first->toggleButton()->text(), QStringLiteral("收起"));
  first.reset();
  ChatUserFoldableText rebuilt(QStringLiteral("m1"), text, preview, false, ids, cache, *theme);
  EXPECT_TRUE(rebuilt.isExpanded());
  rebuilt.toggle();
  ChatUserFoldableText folded(QStringLiteral("m1"), text, preview, false, ids, cache, *theme);
  EXPECT_FALSE(folded.isExpanded());
}

TEST_F(LongMessageViewsTest, AFoldedReplyOpensTheReaderAndCopiesTheWholeText) {
  const QString text = QString(7000, u'答');
  QStringList opened;
  ChatAssistantFoldedText streaming(text, *foldedPreview(text, assistantLimits), true, Qt::black,
                                    cache, *theme, [&](const QString& t) { opened << t; });
  EXPECT_FALSE(streaming.streamingNote()->isHidden());
  EXPECT_EQ(streaming.expandButton()->toolTip(),
            QStringLiteral("打开独立窗口查看目前已收到的全文"));
  streaming.expandButton()->click();
  EXPECT_EQ(opened, QStringList{text});
  streaming.copyButton()->click();
  EXPECT_EQ(QApplication::clipboard()->text(), text);
  ChatAssistantFoldedText done(text, *foldedPreview(text, assistantLimits), false, Qt::black, cache,
                               *theme, {});
  EXPECT_TRUE(done.streamingNote()->isHidden());

  LongTextReaderWindow reader(cache, *theme);
  reader.open(text);
  QWidget* window = reader.window();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("全文（7000 字）"));
  window->close();
  reader.open(QStringLiteral("第二段"));
  EXPECT_EQ(reader.window(), window) << "the one window comes back with the new text";
  EXPECT_EQ(window->windowTitle(), QStringLiteral("全文（3 字）"));
  auto* view = window->findChild<ChatLongTextReaderView*>();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->text(), QStringLiteral("第二段"));
  EXPECT_EQ(view->madeChunks(), 1);
}

}  // namespace
