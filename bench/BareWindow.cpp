// The yardstick of bench_startup_ratio: the least a Qt Widgets program does to show a window
// (the application object and one window with a label). Once the label's first paint is done it
// prints "startup step=first_window_shown ms=<ms since the process started>", as Velto's
// start-up probe does for its login view, and stays until it is ended.
#include "app/launch/ProcessStart.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

class FirstPaint : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!reported_ && event->type() == QEvent::Paint) {
      reported_ = true;
      // After this paint has reached the screen's buffer, as the probe measures it.
      QMetaObject::invokeMethod(
          this,
          [] {
            std::printf("startup step=first_window_shown ms=%lld\n",
                        ProcessStart::elapsedMSecs().value_or(-1));
            std::fflush(stdout);
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* label = new QLabel(QStringLiteral("A bare window"));
  layout->addWidget(label);
  label->installEventFilter(new FirstPaint(&application));
  window.resize(480, 320);
  window.show();
  return QApplication::exec();
}
