// The question rail at the message list's leading edge stays clear until the pointer comes to
// it: a conversation of several replies shows nothing in that strip at rest, and the ticks, with
// a pointing hand over them, only while the pointer is there.
#include "ChatListTestBed.h"
#include "chat/list/ChatUserMessageRail.h"
#include "support/Screenshots.h"

#include <QCursor>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>

namespace {

class ChatUserMessageRailTest : public ChatListTestBed {
 protected:
  // With VELTO_SCREENSHOT_DIR set, the list in the light and the dark theme as
  // "<name>-light.png" and "<name>-dark.png" there.
  void saveScreenshots(const QString& name) {
    EXPECT_TRUE(saveScreenshotsInBothThemes(name, [this](bool dark) {
      theme->setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
      drain();
      return view->grab().toImage();
    }));
  }
};

// The colours in the strip of `picture` left of `width` device-independent pixels, over its
// whole height.
QSet<QRgb> coloursInStrip(const QImage& picture, int width) {
  const qreal ratio = picture.devicePixelRatio();
  QSet<QRgb> colours;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < int(width * ratio); ++x) colours.insert(picture.pixel(x, y));
  return colours;
}

TEST_F(ChatUserMessageRailTest, TheStripIsClearAtRestAndShowsTheTicksOnlyUnderThePointer) {
  // The pointer rests over the replies, away from the strip.
  QCursor::setPos(400, 300);
  openSession(conversation(12));
  ChatUserMessageRail* rail = view->rail();
  ASSERT_EQ(rail->items().size(), 6) << "one tick for each question";
  ASSERT_EQ(rail->mapTo(view.get(), QPoint(0, 0)), QPoint(0, 0)) << "the rail is the leading strip";
  const int strip = ChatUserMessageRail::railWidth;

  for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    theme->setThemeMode(mode);
    drain();
    EXPECT_FALSE(rail->showsTicks());
    EXPECT_EQ(coloursInStrip(view->grab().toImage(), strip).size(), 1)
        << "nothing is drawn beside the replies while the pointer is elsewhere";
  }
  saveScreenshots(QStringLiteral("message-list-rail-at-rest"));

  const RailGeometry::Ticks ticks = rail->ticks();
  const QPointF onTick(strip / 2.0, ticks.centre(2));
  QEnterEvent enter(onTick, onTick, rail->mapToGlobal(onTick));
  QCoreApplication::sendEvent(rail, &enter);
  drain();
  EXPECT_TRUE(rail->showsTicks());
  EXPECT_GT(coloursInStrip(view->grab().toImage(), strip).size(), 1) << "the ticks show";
  saveScreenshots(QStringLiteral("message-list-rail-hovered"));
  EXPECT_EQ(rail->cursor().shape(), Qt::PointingHandCursor) << "a tick takes a click";

  const QPointF pastTheLast(strip / 2.0, ticks.centre(ticks.count - 1) + ticks.band);
  ASSERT_LT(pastTheLast.y(), rail->height());
  QMouseEvent move(QEvent::MouseMove, pastTheLast, rail->mapToGlobal(pastTheLast), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(rail, &move);
  EXPECT_TRUE(rail->showsTicks());
  EXPECT_EQ(rail->cursor().shape(), Qt::ArrowCursor) << "off the ticks there is nothing to click";

  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(rail, &leave);
  drain();
  EXPECT_FALSE(rail->showsTicks());
  EXPECT_EQ(coloursInStrip(view->grab().toImage(), strip).size(), 1) << "clear again";
}

}  // namespace
