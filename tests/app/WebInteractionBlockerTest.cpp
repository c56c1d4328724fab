// The layer over a web page while a turn is pending: clicks and the wheel on the page stop at
// it, and the page gets them again once it is gone.
#include "app/WebInteractionBlocker.h"
#include "support/TestEnvironment.h"

#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class RecordingPage : public QWidget {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    event->accept();
  }
};

TEST(WebInteractionBlocker, SwallowsClicksOnThePageItCoversUntilItIsGone) {
  QWidget window;
  window.resize(400, 300);
  auto* page = new RecordingPage;
  page->setParent(&window);
  page->setGeometry(0, 0, 400, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(200, 150));
  EXPECT_EQ(page->presses, 1);

  QPointer<WebInteractionBlocker> blocker = new WebInteractionBlocker(page);
  blocker->show();
  // It follows the page's size.
  page->resize(300, 200);
  EXPECT_EQ(blocker->geometry(), QRect(0, 0, 300, 200));
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(page->presses, 1);

  delete blocker;
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(page->presses, 2);
}

}  // namespace
