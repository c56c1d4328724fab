#include "platform/AppActivationObserver.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

bool observeAppActivation(QObject* context, std::function<void()> onActive) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return false;
  QObject::connect(app, &QGuiApplication::applicationStateChanged, context,
                   [context, onActive = std::move(onActive)](Qt::ApplicationState state) {
                     if (state != Qt::ApplicationActive) return;
                     // Not inside the platform's notification: the handler may reload and push.
                     QTimer::singleShot(0, context, onActive);
                   });
  return true;
}
