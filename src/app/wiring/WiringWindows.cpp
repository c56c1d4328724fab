#include "app/wiring/Shell.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace Wiring {

QWidget* showToolWindow(const QString& name, QSize size, const std::function<QWidget*()>& make) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->objectName() != name) continue;
    window->show();
    window->raise();
    window->activateWindow();
    return window;
  }
  QWidget* window = make();
  window->setObjectName(name);
  window->resize(size);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    window->move(screen->availableGeometry().center() - window->rect().center());
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

}  // namespace Wiring
