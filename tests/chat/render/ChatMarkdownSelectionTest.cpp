#include "chat/render/ChatMarkdownView.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/render/MarkdownTheme.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

void sendMouse(QWidget& view, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, at, Qt::LeftButton, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &event);
}

class ChatMarkdownSelectionTest : public testing::Test {
 protected:
  void show(const QString& text) {
    view.setPrepared(cache.prepared(text, MarkdownTheme::forDarkMode(false)));
    view.resize(400, view.heightForWidth(400));
  }
  // A drag from `from` to `to` with the left button.
  void drag(QPointF from, QPointF to) {
    sendMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, to, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, to, Qt::NoButton);
  }

  MarkdownRenderCache cache;
  ChatMarkdownView view;
};

// The painted text reads to assistive technology as static text, as a label's would, unless
// the view was given a name of its own.
TEST_F(ChatMarkdownSelectionTest, AssistiveTechnologyReadsThePaintedText) {
  show(QStringLiteral("第一段文字\n\n第二段 **加粗** 文字"));
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&view);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->role(), QAccessible::StaticText);
  EXPECT_EQ(node->text(QAccessible::Name), view.plainText());
  EXPECT_FALSE(view.plainText().isEmpty());
  view.setAccessibleName(QStringLiteral("回复"));
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("回复"));
}

TEST_F(ChatMarkdownSelectionTest, DragSelectsAcrossParagraphsAndCopyTakesIt) {
  show(QStringLiteral("第一段文字\n\n第二段 **加粗** 文字"));
  drag(QPointF(0, 2), QPointF(view.width() - 1, view.height() - 1));
  EXPECT_EQ(view.selectedText(), QStringLiteral("第一段文字\n\n第二段 加粗 文字"));
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
  QCoreApplication::sendEvent(&view, &copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), view.selectedText());
}

TEST_F(ChatMarkdownSelectionTest, DragOverALinkDoesNotOpenIt) {
  show(QStringLiteral("[一个很长的网页链接标题](https://a.com)"));
  QList<QUrl> opened;
  view.openExternalURL = [&opened](const QUrl& url) { opened.append(url); };
  const qreal y = view.height() / 2.0;
  drag(QPointF(5, y), QPointF(60, y));
  EXPECT_FALSE(view.selectedText().isEmpty());
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ChatMarkdownSelectionTest, SelectAllTakesTheCodeButNotItsLabels) {
  show(QStringLiteral("说明\n\n```python\nprint(1)\n```"));
  view.selectAll();
  EXPECT_EQ(view.selectedText(), QStringLiteral("说明\nprint(1)"));
}

}  // namespace
