#include "ui/SpinnerView.h"

#include <QImage>
#include <QPaintEvent>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace {

TEST(SpinnerViewTest, LineWidthHasAFloor) {
  EXPECT_EQ(SpinnerView::lineWidth(10), 1.5);
  EXPECT_NEAR(SpinnerView::lineWidth(20), 2.4, 1e-9);
}

TEST(SpinnerViewTest, TurnsOnceEverySixTenthsOfASecondWithTheClock) {
  EXPECT_EQ(SpinnerView::turnFraction(0), 0);
  EXPECT_EQ(SpinnerView::turnFraction(150), 0.25);
  EXPECT_EQ(SpinnerView::turnFraction(600), 0);
  EXPECT_EQ(SpinnerView::turnFraction(1'700'000'000'850), 0.75);
}

TEST(SpinnerViewTest, DrawsARingWithAFifthMissing) {
  SpinnerView spinner(40, Qt::black);
  EXPECT_EQ(spinner.diameter(), 40);
  EXPECT_EQ(spinner.size(), QSize(40, 40));
  QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  spinner.render(&image);
  // Count the ring's inked samples around the circle: about four fifths of them.
  int inked = 0;
  const int samples = 360;
  const qreal radius = (40 - SpinnerView::lineWidth(40)) / 2;
  for (int i = 0; i < samples; ++i) {
    const qreal angle = 2 * M_PI * i / samples;
    const QPoint point(int(20 + radius * std::cos(angle)), int(20 + radius * std::sin(angle)));
    if (qAlpha(image.pixel(point)) > 128) ++inked;
  }
  EXPECT_NEAR(double(inked) / samples, 0.8, 0.05);
}

// Counts a widget's paints.
class Paints : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    count += event->type() == QEvent::Paint;
    return false;
  }
};

TEST(SpinnerViewTest, ShownSpinnersTurnTogetherAndAHiddenOneRests) {
  QWidget window;
  window.resize(120, 40);
  auto* first = new SpinnerView(12, Qt::black, &window);
  auto* second = new SpinnerView(12, Qt::black, &window);
  second->move(40, 0);
  auto third = std::make_unique<SpinnerView>(12, Qt::black, &window);
  third->move(80, 0);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  Paints firstPaints;
  Paints secondPaints;
  first->installEventFilter(&firstPaints);
  second->installEventFilter(&secondPaints);
  // A spinner going away while shown leaves the others turning.
  third.reset();
  EXPECT_TRUE(QTest::qWaitFor([&] { return firstPaints.count >= 4 && secondPaints.count >= 4; }));

  second->hide();
  // A turn of the first after the hide: any paint the second had pending has come by now.
  const int seen = firstPaints.count;
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstPaints.count > seen; }));
  secondPaints.count = 0;
  firstPaints.count = 0;
  EXPECT_TRUE(QTest::qWaitFor([&] { return firstPaints.count >= 4; }));
  EXPECT_EQ(secondPaints.count, 0);
}

}  // namespace
