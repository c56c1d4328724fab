#include "ui/FlowLayoutPublic.h"

#include <QWidget>

#include <gmock/gmock.h>

using testing::ElementsAre;

namespace {

// A widget of a fixed preferred size.
class Block : public QWidget {
 public:
  Block(QSize size, QWidget* parent) : QWidget(parent), size_(size) {}
  QSize sizeHint() const override { return size_; }

 private:
  QSize size_;
};

TEST(FlowLayoutTest, MeasuresRowsInTheProposedWidth) {
  const QList<QSize> blocks{{40, 20}, {40, 10}, {40, 30}};
  // The first two share a row (40 + 8 + 40 = 88); the third starts the next at 20 + 8.
  EXPECT_EQ(FlowLayoutPublic::sizeThatFits(blocks, 100, 8), QSize(100, 58));
  EXPECT_THAT(FlowLayoutPublic::placements(blocks, QRect(0, 0, 100, 500), 8),
              ElementsAre(QRect(0, 0, 40, 20), QRect(48, 0, 40, 10), QRect(0, 28, 40, 30)));
}

TEST(FlowLayoutTest, ARowBreaksOnlyWhenTheNextItemWouldPassTheEdge) {
  const QList<QSize> blocks{{40, 10}, {40, 10}, {10, 10}};
  // 40 + 8 + 40 = 88 ends exactly on the edge of 88 and stays in the row.
  EXPECT_THAT(FlowLayoutPublic::placements(blocks, QRect(0, 0, 88, 100), 8),
              ElementsAre(QRect(0, 0, 40, 10), QRect(48, 0, 40, 10), QRect(0, 18, 10, 10)));
  EXPECT_EQ(FlowLayoutPublic::sizeThatFits(blocks, 87, 8), QSize(87, 28));
}

TEST(FlowLayoutTest, AnItemWiderThanTheRoomHasARowOfItsOwn) {
  const QList<QSize> first{{150, 10}, {20, 10}};
  EXPECT_THAT(FlowLayoutPublic::placements(first, QRect(0, 0, 100, 100), 8),
              ElementsAre(QRect(0, 0, 150, 10), QRect(0, 18, 20, 10)));
  const QList<QSize> later{{20, 10}, {150, 10}, {20, 10}};
  EXPECT_THAT(FlowLayoutPublic::placements(later, QRect(5, 7, 100, 100), 8),
              ElementsAre(QRect(5, 7, 20, 10), QRect(5, 25, 150, 10), QRect(5, 43, 20, 10)));
}

TEST(FlowLayoutTest, SizesWithoutAWidthOrWithoutItems) {
  EXPECT_EQ(FlowLayoutPublic::sizeThatFits({}, 120, 8), QSize(120, 0));
  EXPECT_EQ(FlowLayoutPublic::sizeThatFits({}, std::nullopt, 8), QSize(0, 0));
  EXPECT_EQ(FlowLayoutPublic::sizeThatFits({{40, 20}, {30, 25}, {50, 5}}, std::nullopt, 8),
            QSize(40 + 8 + 30 + 8 + 50, 25));
  // A bounded proposal is the width reported, however narrow the rows.
  EXPECT_EQ(FlowLayoutPublic::sizeThatFits({{10, 10}}, 300, 8), QSize(300, 10));
}

TEST(FlowLayoutTest, LaysOutWidgetsAndSkipsHiddenOnes) {
  QWidget container;
  auto* layout = new FlowLayoutPublic(&container, 8);
  auto* a = new Block({40, 20}, &container);
  auto* hidden = new Block({60, 60}, &container);
  auto* b = new Block({40, 10}, &container);
  auto* c = new Block({40, 30}, &container);
  for (QWidget* block : {static_cast<QWidget*>(a), static_cast<QWidget*>(hidden),
                         static_cast<QWidget*>(b), static_cast<QWidget*>(c)})
    layout->addWidget(block);
  hidden->hide();
  EXPECT_TRUE(layout->hasHeightForWidth());
  EXPECT_EQ(layout->heightForWidth(100), 58);
  EXPECT_EQ(layout->sizeHint(), QSize(136, 30));
  layout->setGeometry(QRect(0, 0, 100, 58));
  EXPECT_EQ(a->geometry(), QRect(0, 0, 40, 20));
  EXPECT_EQ(b->geometry(), QRect(48, 0, 40, 10));
  EXPECT_EQ(c->geometry(), QRect(0, 28, 40, 30));
}

}  // namespace
