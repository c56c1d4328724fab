#include "features/taskboard/DesktopSwimSource.h"

#include "platform/DesktopControl.h"

#include <QGuiApplication>
#include <QScreen>

DesktopSwimSource::DesktopSwimSource(DesktopControl& control, std::function<quint64()> ownWindow)
    : control_(control), ownWindow_(std::move(ownWindow)) {}

QList<SwimWindow> DesktopSwimSource::windowsFrontToBack() {
  const quint64 own = ownWindow_ ? ownWindow_() : 0;
  const QList<DesktopWindow> bottomToTop = control_.windows();
  QList<SwimWindow> list;
  for (auto it = bottomToTop.rbegin(); it != bottomToTop.rend(); ++it)
    if (it->id != own) list.append({it->pid, QRectF(it->frame), it->isNormal});
  return list;
}

qint64 DesktopSwimSource::activePid() {
  const std::optional<DesktopWindow> active = control_.activeWindow();
  return active ? active->pid : 0;
}

QRectF DesktopSwimSource::screen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? QRectF(screen->geometry()) : QRectF();
}

QRectF DesktopSwimSource::availableArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? QRectF(screen->availableGeometry()) : QRectF();
}
