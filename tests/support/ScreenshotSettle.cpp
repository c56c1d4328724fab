#include "support/ScreenshotSettle.h"

#include "support/TestEnvironment.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QList>
#include <QPointer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>

#include <chrono>
#include <memory>

namespace {

QList<QWebEngineView*> shownWebViews(QWidget& widget) {
  QList<QWebEngineView*> views = widget.findChildren<QWebEngineView*>();
  if (auto* self = qobject_cast<QWebEngineView*>(&widget)) views.prepend(self);
  QList<QWebEngineView*> shown;
  for (QWebEngineView* view : views)
    if (view->isVisible() && !view->size().isEmpty() && view->page()) shown.append(view);
  return shown;
}

bool animating(QWidget& widget) {
  for (const QAbstractAnimation* animation : widget.window()->findChildren<QAbstractAnimation*>())
    if (animation->state() == QAbstractAnimation::Running &&
        animation->totalDuration() >= 0)  // one that loops for ever never ends
      return true;
  return false;
}

// Three animation frames in a row: by the last the page has drawn what it held when asked and
// the engine has taken the frames before it.
void waitForFrames(QWebEngineView& view) {
  const QString mark = QStringLiteral("__veltoScreenshotFrames");
  view.page()->runJavaScript(
      QStringLiteral("window.%1 = false; requestAnimationFrame(() => requestAnimationFrame(() =>"
                     " requestAnimationFrame(() => { window.%1 = true; })));")
          .arg(mark),
      QWebEngineScript::ApplicationWorld);
  auto drawn = std::make_shared<bool>(false);
  auto asked = std::make_shared<bool>(false);
  const QPointer<QWebEngineView> alive(&view);
  waitUntil(
      [&] {
        if (!alive) return true;
        if (!*asked) {
          *asked = true;
          view.page()->runJavaScript(QStringLiteral("window.%1 === true").arg(mark),
                                     QWebEngineScript::ApplicationWorld,
                                     [drawn, asked](const QVariant& result) {
                                       *drawn = result.toBool();
                                       *asked = false;
                                     });
        }
        return *drawn;
      },
      std::chrono::seconds(10));
}

}  // namespace

void settleForScreenshot(QWidget& widget) {
  QApplication::processEvents();
  waitUntil([&] { return !animating(widget); }, std::chrono::seconds(5));
  waitUntil(
      [&] {
        for (QWebEngineView* view : shownWebViews(widget))
          if (view->page()->isLoading()) return false;
        return true;
      },
      std::chrono::seconds(30));
  for (QWebEngineView* view : shownWebViews(widget)) waitForFrames(*view);
  // Time is the condition: the engine hands a drawn frame to the view's scene graph on its own
  // schedule, and nothing tells the widget when it holds it.
  QTest::qWait(50);
}
