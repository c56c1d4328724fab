// The login card paints its shadow on the window behind it: when the card grows or shrinks (the
// QR code comes and goes), the window repaints where the shadow was and where it now falls.
#include "account/LoginCard.h"

#include "support/TestEnvironment.h"

#include <QPaintEvent>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The parts of a widget repainted since the last clear.
class PaintedRegions : public QObject {
 public:
  explicit PaintedRegions(QWidget* widget) { widget->installEventFilter(this); }
  QRegion region;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
};

TEST(LoginCardTest, TheWindowRepaintsTheShadowWhereItWasAndWhereItFalls) {
  QWidget window;
  window.resize(600, 700);
  auto* card = new LoginCard(&window);
  card->setGeometry(100, 100, 300, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  PaintedRegions painted(&window);

  // Below the card's bottom edge, inside its shadow (radius 24, 8 points down).
  const auto belowBottom = [&] { return QPoint(250, card->geometry().bottom() + 14); };
  card->resize(300, 400);
  ASSERT_TRUE(waitUntil([&] { return !painted.region.isEmpty(); }));
  EXPECT_TRUE(painted.region.contains(belowBottom())) << "the grown card's new shadow";

  const QPoint oldShadow = belowBottom();
  painted.region = {};
  card->resize(300, 200);
  ASSERT_TRUE(waitUntil([&] { return !painted.region.isEmpty(); }));
  EXPECT_TRUE(painted.region.contains(oldShadow)) << "the shadow the grown card left";
  EXPECT_TRUE(painted.region.contains(belowBottom()));
}

}  // namespace
