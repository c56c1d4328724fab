// A long reply streamed through the reply's text view: the finished lines' document grows by
// the new lines only (each paragraph laid out once, an empty last line at most twice), and at
// the end it equals a document built whole from the same lines.
#include "chat/engine/ToolDisplay.h"
#include "chat/render/ChatMarkdownView.h"
#include "chat/render/MarkdownDocumentBuilder.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/render/MarkdownTheme.h"
#include "chat/ui/AIBlockText.h"
#include "chat/ui/ChatRowContext.h"
#include "platform/SettingsStore.h"
#include "support/TestEnvironment.h"
#include "ui/FakeSystemAppearance.h"
#include "ui/ThemeManager.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QDir>
#include <QPaintEvent>
#include <QTest>
#include <QWidget>

#include "ReplyViewFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

QString streamedMarkdownRepeat(const QString& pattern, int count) {
  QString out;
  for (int i = 1; i <= count; ++i) out += pattern.arg(i);
  return out;
}

// Every paragraph of `a` as `b` has it: text, looks, links and place.
void expectSameStreamedDocument(MarkdownDocument& a, MarkdownDocument& b, const QString& name) {
  ASSERT_EQ(a.paragraphs.size(), b.paragraphs.size()) << name.toStdString();
  ASSERT_EQ(a.blocks.size(), b.blocks.size()) << name.toStdString();
  EXPECT_EQ(a.size(), b.size()) << name.toStdString();
  const auto fontOf = [](const MarkdownDocument& d, int index) {
    return index < 0 ? QFont() : d.fonts.at(index);
  };
  for (size_t i = 0; i < a.paragraphs.size(); ++i) {
    const MarkdownParagraph& p = a.paragraphs[i];
    const MarkdownParagraph& q = b.paragraphs[i];
    SCOPED_TRACE(name.toStdString() + " paragraph " + std::to_string(i));
    EXPECT_EQ(p.text, q.text);
    EXPECT_EQ(fontOf(a, p.font), fontOf(b, q.font));
    EXPECT_EQ(p.colour, q.colour);
    EXPECT_EQ(p.position, q.position);
    EXPECT_EQ(p.height, q.height);
    EXPECT_EQ(p.lines.size(), q.lines.size());
    ASSERT_EQ(p.spans.size(), q.spans.size());
    for (qsizetype s = 0; s < p.spans.size(); ++s) {
      EXPECT_EQ(p.spans[s].start, q.spans[s].start);
      EXPECT_EQ(p.spans[s].length, q.spans[s].length);
      EXPECT_EQ(fontOf(a, p.spans[s].font), fontOf(b, q.spans[s].font));
      EXPECT_EQ(p.spans[s].colour, q.spans[s].colour);
      EXPECT_EQ(p.spans[s].link < 0 ? QString() : a.links.at(p.spans[s].link),
                q.spans[s].link < 0 ? QString() : b.links.at(q.spans[s].link));
    }
  }
}

class StreamingMarkdownDocumentTest : public ReplyViewFixture {};

TEST_F(StreamingMarkdownDocumentTest, FinishedLinesAreLaidOutOnceAndEqualAWholeRender) {
  const struct {
    const char* name;
    QString text;
    bool degrades;  // the line renderer hands the rest to plain lines
  } cases[] = {
      {"paragraphs",
       streamedMarkdownRepeat(
           QStringLiteral("第 %1 段：客流与上周基本持平，**周末**的转化率明显高于工作日。\n\n"),
           30),
       false},
      {"lists and links",
       QStringLiteral("# 要点\n\n") +
           streamedMarkdownRepeat(
               QStringLiteral("- 第 %1 点：`code` 与 [链接](https://example.com/%1)\n"), 20) +
           QStringLiteral("\n1. 第一\n2. 第二\n\n> 引用一句。\n\n结尾段落。\n"),
       false},
      {"a code fence growing",
       QStringLiteral("说明如下：\n\n```python\n") +
           streamedMarkdownRepeat(QStringLiteral("total_%1 = sum(rows)\n"), 25) +
           QStringLiteral("```\n\n之后的段落。\n"),
       true},
      {"a table growing",
       QStringLiteral("对比如下：\n\n| 项目 | 数值 |\n| --- | --- |\n") +
           streamedMarkdownRepeat(QStringLiteral("| 门店 %1 | %1.5 |\n"), 25) +
           QStringLiteral("\n结论。\n"),
       true},
  };
  for (const auto& c : cases) {
    const QString name = QString::fromLatin1(c.name);
    ASSERT_FALSE(AIBlockText::isLongText(c.text)) << c.name;
    AIBlockText text({}, true, theme->currentTheme().text, *context);
    ChatMarkdownView* stable = text.findChildren<ChatMarkdownView*>().front();
    stable->resize(400, stable->height());
    // Every document the view showed, each counted once.
    std::set<std::shared_ptr<MarkdownDocument>> shown;
    const auto frame = [&] {
      if (const std::shared_ptr<MarkdownDocument>& document = stable->prepared().document) {
        stable->heightForWidth(stable->width());
        shown.insert(document);
      }
    };
    // Chunks of seven characters, with a frame of the reveal after each.
    for (qsizetype end = 7; end < c.text.size() + 7; end += 7) {
      text.setInputs(c.text.left(end), true);
      text.revealTick();
      frame();
    }
    while (text.revealTick()) frame();
    frame();
    EXPECT_EQ(text.reveal().degraded(), c.degrades) << c.name;

    ASSERT_FALSE(shown.empty()) << c.name;
    MarkdownDocument& streamed = *stable->prepared().document;
    int layouts = 0;
    for (const std::shared_ptr<MarkdownDocument>& document : shown)
      layouts += document->paragraphLayouts();
    int blanks = 0;
    for (const MarkdownParagraph& p : streamed.paragraphs) blanks += p.text.isEmpty();
    EXPECT_LE(layouts, int(streamed.paragraphs.size()) + blanks)
        << c.name << ": finished lines were laid out again";
    if (!c.degrades) EXPECT_GE(streamed.paragraphs.size(), 20u) << c.name;

    const MarkdownTheme& markdownTheme = MarkdownTheme::forDarkMode(false);
    const std::shared_ptr<MarkdownDocument> whole =
        MarkdownDocumentBuilder::makeDocument(markdownTheme);
    MarkdownDocumentBuilder(*whole, markdownTheme, renderCache.highlighter())
        .appendAttributed(text.reveal().stableText());
    whole->layOut(stable->width());
    expectSameStreamedDocument(streamed, *whole, name);
  }
}

// The regions a widget was asked to paint.
class PaintedRegions : public QObject {
 public:
  QRegion painted;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

TEST_F(StreamingMarkdownDocumentTest, ANewFinishedLineRepaintsOnlyBelowTheLinesDrawn) {
  const QString pattern =
      QStringLiteral("第 %1 段：客流与上周基本持平，**周末**的转化率明显高于工作日。\n\n");
  // In a window that already has room for it, as a row in the message list.
  QWidget window;
  window.resize(500, 1600);
  AIBlockText& text = *new AIBlockText({}, true, Qt::black, *context, &window);
  text.resize(400, 100);
  window.show();
  ChatMarkdownView* stable = text.findChildren<ChatMarkdownView*>().front();
  const auto streamTo = [&](int paragraphs) {
    text.setInputs(streamedMarkdownRepeat(pattern, paragraphs), true);
    while (text.revealTick()) {
    }
    // The block grows with its lines, as the list's row would let it.
    text.resize(400, text.heightForWidth(400));
    QCoreApplication::processEvents();
  };
  streamTo(8);
  const int drawn = stable->height();
  ASSERT_GT(drawn, 200);

  PaintedRegions regions;
  stable->installEventFilter(&regions);
  streamTo(9);
  ASSERT_GT(stable->height(), drawn);
  ASSERT_FALSE(regions.painted.isEmpty());
  // The lines above the new one keep their pixels: only the bottom of the text is drawn again.
  EXPECT_GT(regions.painted.boundingRect().top(), drawn - 60);
  stable->removeEventFilter(&regions);

  // A new width rewraps every line, so all of it is drawn again.
  regions.painted = {};
  stable->installEventFilter(&regions);
  text.resize(360, text.heightForWidth(360));
  QCoreApplication::processEvents();
  EXPECT_EQ(regions.painted.boundingRect().top(), 0);
}

// The unfinished line repaints from its newest characters on, or from a word that moved to the
// next line, and what the window holds then is what a whole paint of the line draws.
TEST_F(StreamingMarkdownDocumentTest, TheUnfinishedLineRepaintsItsNewestCharactersOnly) {
  QWidget window;
  window.setAutoFillBackground(true);
  window.resize(400, 300);
  AIBlockText& text = *new AIBlockText({}, true, Qt::black, *context, &window);
  text.resize(220, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto held = [&](QWidget* view) {
    auto* image = dynamic_cast<QImage*>(window.backingStore()->paintDevice());
    return image ? image->copy(QRect(view->mapTo(&window, QPoint()), view->size())) : QImage();
  };
  // Without motion nothing fades, and a word that moves to the next line starts before the
  // characters just added.
  for (const auto& [line, reduceMotion] :
       {std::pair(
            QStringLiteral("本周客流与上周基本持平，周末的转化率明显高于工作日，会员复购继续增长"),
            false),
        std::pair(QStringLiteral("Quarterly figures show steady growth in every region we serve"),
                  false),
        std::pair(QStringLiteral("Quarterly figures show steady growth in every region we serve"),
                  true)}) {
    SCOPED_TRACE(line.toStdString());
    appearance.setReduceMotion(reduceMotion);
    text.setInputs({}, true);
    int partial = 0;
    for (qsizetype end = 1; end <= line.size(); ++end) {
      text.setInputs(line.left(end), true);
      text.revealTick();
      // The block is as tall as its lines, as the list's row lets it be.
      text.resize(220, text.heightForWidth(220));
      auto* tail = text.findChild<ChatMarkdownView*>(QStringLiteral("streaming-tail"));
      ASSERT_TRUE(tail);
      PaintedRegions regions;
      tail->installEventFilter(&regions);
      QCoreApplication::processEvents();
      tail->removeEventFilter(&regions);
      if (!regions.painted.isEmpty() && regions.painted.boundingRect().left() > 0) ++partial;
      const QImage drawn = held(tail);
      tail->repaint();
      ASSERT_EQ(drawn, held(tail)) << "after " << end << " characters";
    }
    EXPECT_GT(partial, line.size() / 2);
    // A new text colour repaints the whole line.
    text.setTextColor(reduceMotion ? Qt::black : Qt::darkRed);
    auto* tail = text.findChild<ChatMarkdownView*>(QStringLiteral("streaming-tail"));
    QCoreApplication::processEvents();
    const QImage drawn = held(tail);
    tail->repaint();
    EXPECT_EQ(drawn, held(tail)) << "after the colour changed";
  }
}

}  // namespace
