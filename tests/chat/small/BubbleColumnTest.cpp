// The small chats' bubble column on screen: growth after a trigger or at the bottom is
// followed, a user who scrolled up stays where they are until the next trigger or until they
// come back down.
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

// A page of six rows at the column's bottom, then a seventh that grew there and was followed;
// then the user scrolled up and the row grew again. Returns the offset the user left.
struct ScrolledUp {
  QWidget page;
  BubbleColumn column;
  QScrollBar* bar;
  QWidget* growing = nullptr;
  int value = 0;
  int before = 0;

  explicit ScrolledUp(BubbleColumn::Follow follow)
      : column(&page, 16, 12, follow), bar(column.scroll()->verticalScrollBar()) {}
  bool atBottom() const { return bar->maximum() > 0 && bar->value() == bar->maximum(); }
  void run() {
    page.resize(400, 300);
    (new QVBoxLayout(&page))->addWidget(column.scroll());
    page.show();
    for (int index = 0; index < 6; ++index) column.appendRow(row(column.scroll()->widget(), 120));
    column.scrollToBottom();
    ASSERT_TRUE(waitUntil([&] { return atBottom(); }));
    // A reply that grows at the bottom stays in view.
    growing = row(column.scroll()->widget(), 40);
    column.appendRow(growing);
    growing->setFixedHeight(400);
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 6 * 120 && atBottom(); }));
    // Scrolled up by the user, the column stays put while the row grows.
    wheelUp(column.scroll());
    ASSERT_LT(bar->value(), bar->maximum());
    EXPECT_FALSE(column.followsBottom());
    value = bar->value();
    before = bar->maximum();
    growing->setFixedHeight(800);
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > before; }));
    EXPECT_EQ(bar->value(), value);
  }
};

TEST(BubbleColumn, EachTriggerBringsTheBottomBackAndGrowthFollowsUntilTheUserScrolls) {
  ScrolledUp shown(BubbleColumn::Follow::always);
  ASSERT_NO_FATAL_FAILURE(shown.run());
  // The chat's next trigger brings the bottom back, wherever the user was.
  shown.column.scrollToBottom();
  EXPECT_TRUE(shown.atBottom());
  shown.growing->setFixedHeight(1000);
  ASSERT_TRUE(
      waitUntil([&] { return shown.bar->maximum() > shown.before + 100 && shown.atBottom(); }));
}

// A glide to the bottom eases there rather than jumping, heads for the new bottom when the rows
// grow on the way, and stops for the user's wheel.
TEST(BubbleColumn, AGlideEasesToTheBottomFollowingGrowthUntilTheUserScrolls) {
  QWidget page;
  BubbleColumn column(&page, 16, 12);
  page.resize(400, 300);
  (new QVBoxLayout(&page))->addWidget(column.scroll());
  page.show();
  QScrollBar* bar = column.scroll()->verticalScrollBar();
  for (int index = 0; index < 6; ++index) column.appendRow(row(column.scroll()->widget(), 120));
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
  ASSERT_EQ(bar->value(), 0);

  column.scrollToBottom(std::chrono::milliseconds(150));
  EXPECT_LT(bar->value(), bar->maximum()) << "eases, does not jump";
  const int before = bar->maximum();
  QWidget* growing = row(column.scroll()->widget(), 400);
  column.appendRow(growing);
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > before + 300; }));
  ASSERT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }));

  bar->setValue(0);
  column.scrollToBottom(std::chrono::milliseconds(150));
  wheelUp(column.scroll());
  const int left = bar->value();
  EXPECT_LT(left, bar->maximum());
  EXPECT_FALSE(waitUntil([&] { return bar->value() != left; }, std::chrono::milliseconds(300)))
      << "the user's wheel ends the glide";
}

TEST(BubbleColumn, WhileAtBottomFollowsGrowthThereAndLeavesAUserWhoScrolledUp) {
  ScrolledUp shown(BubbleColumn::Follow::whileAtBottom);
  ASSERT_NO_FATAL_FAILURE(shown.run());
  // Back at the bottom by the user's hand, it follows again. Time is the condition: the column
  // counts a wheel turn this recent as the hand still on the list, by its own clock.
  QTest::qWait(StickToBottomKeeper::wheelWindowMSecs + 50);
  shown.bar->setValue(shown.bar->maximum());
  EXPECT_TRUE(shown.column.followsBottom());
  shown.growing->setFixedHeight(1000);
  ASSERT_TRUE(
      waitUntil([&] { return shown.bar->maximum() > shown.before + 100 && shown.atBottom(); }));
}

}  // namespace
