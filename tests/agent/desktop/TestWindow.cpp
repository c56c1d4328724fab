#include "TestWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct TestWindow::X {
  Display* display = nullptr;
  Window window = 0;
};

TestWindow::TestWindow(QRect area, const QString& windowClass, QColor colour)
    : x_(std::make_unique<X>()) {
  x_->display = XOpenDisplay(nullptr);
  if (!x_->display) return;
  Display* d = x_->display;
  const unsigned long pixel = (static_cast<unsigned long>(colour.red()) << 16) |
                              (static_cast<unsigned long>(colour.green()) << 8) |
                              static_cast<unsigned long>(colour.blue());
  x_->window = XCreateSimpleWindow(d, DefaultRootWindow(d), area.x(), area.y(),
                                   static_cast<unsigned int>(area.width()),
                                   static_cast<unsigned int>(area.height()), 0, 0, pixel);
  const QByteArray instance = windowClass.toLower().toLatin1();
  const QByteArray klass = windowClass.toLatin1();
  XClassHint hint{const_cast<char*>(instance.constData()), const_cast<char*>(klass.constData())};
  XSetClassHint(d, x_->window, &hint);
  XSelectInput(d, x_->window,
               ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                   PointerMotionMask | ExposureMask);
  XMapRaised(d, x_->window);
  XSync(d, False);
  // Wait until it is shown, so that captures and the pointer find it.
  XEvent event;
  while (true) {
    XNextEvent(d, &event);
    if (event.type == Expose) break;
  }
}

TestWindow::~TestWindow() {
  if (!x_->display) return;
  XDestroyWindow(x_->display, x_->window);
  XCloseDisplay(x_->display);
}

quint64 TestWindow::id() const {
  return x_->window;
}

void TestWindow::focus() {
  XSetInputFocus(x_->display, x_->window, RevertToParent, CurrentTime);
  XSync(x_->display, False);
}

QStringList TestWindow::events() {
  Display* d = x_->display;
  XSync(d, False);
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    switch (event.type) {
      case ButtonPress:
      case ButtonRelease:
        events_.append(QStringLiteral("%1 %2 at %3,%4")
                           .arg(event.type == ButtonPress ? "press" : "release")
                           .arg(event.xbutton.button)
                           .arg(event.xbutton.x)
                           .arg(event.xbutton.y));
        break;
      case KeyPress: {
        const KeySym symbol = XLookupKeysym(&event.xkey, 0);
        const char* name = XKeysymToString(symbol);
        events_.append(QStringLiteral("key %1%2%3")
                           .arg(QString::fromLatin1(name ? name : "?"))
                           .arg(event.xkey.state & ControlMask ? " ctrl" : "")
                           .arg(event.xkey.state & ShiftMask ? " shift" : ""));
        break;
      }
      case MotionNotify:
        events_.append(QStringLiteral("motion %1,%2").arg(event.xmotion.x).arg(event.xmotion.y));
        break;
      default:
        break;
    }
  }
  return events_;
}

QStringList TestWindow::takeEvents() {
  const QStringList all = events();
  const QStringList fresh = all.mid(taken_);
  taken_ = static_cast<int>(all.size());
  return fresh;
}
