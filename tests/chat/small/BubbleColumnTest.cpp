// The small chats' bubble column on screen: growth at the bottom is followed, a user who
// scrolled up stays where they are, and coming back down follows again.
#include "chat/small/BubbleColumn.h"

#include "support/TestEnvironment.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

QWidget* row(QWidget* parent, int height) {
  auto* widget = new QWidget(parent);
  widget->setFixedHeight(height);
  return widget;
}

void wheelUp(QScrollArea* scroll) {
  const QPointF at = QPointF(scroll->viewport()->rect().center());
  QWheelEvent event(at, scroll->viewport()->mapToGlobal(at), {}, {0, 240}, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(scroll->viewport(), &event);
}

TEST(BubbleColumn, FollowsGrowthAtTheBottomAndLeavesAUserWhoScrolledUp) {
  QWidget page;
  page.resize(400, 300);
  auto* layout = new QVBoxLayout(&page);
  BubbleColumn column(&page, 16, 12);
  layout->addWidget(column.scroll());
  page.show();
  for (int index = 0; index < 6; ++index) column.appendRow(row(column.scroll()->widget(), 120));
  column.scrollToBottom();
  QScrollBar* bar = column.scroll()->verticalScrollBar();
  const auto atBottom = [bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); };
  ASSERT_TRUE(waitUntil(atBottom));

  // A reply that grows at the bottom stays in view.
  QWidget* growing = row(column.scroll()->widget(), 40);
  column.appendRow(growing);
  growing->setFixedHeight(400);
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 6 * 120 && atBottom(); }));

  // Scrolled up by the user, the column stays put while the row grows.
  wheelUp(column.scroll());
  ASSERT_LT(bar->value(), bar->maximum());
  EXPECT_FALSE(column.followsBottom());
  const int value = bar->value();
  const int before = bar->maximum();
  growing->setFixedHeight(800);
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > before; }));
  EXPECT_EQ(bar->value(), value);

  // Back at the bottom, it follows again.
  QTest::qWait(StickToBottomKeeper::wheelWindowMSecs + 50);
  bar->setValue(bar->maximum());
  EXPECT_TRUE(column.followsBottom());
  growing->setFixedHeight(1000);
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > before + 400 && atBottom(); }));
}

}  // namespace
