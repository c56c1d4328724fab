#pragma once

#include "platform/DesktopNotifier.h"

#include <QDBusConnection>

// Notifications over the freedesktop interface org.freedesktop.Notifications on the session
// bus (or the bus given): Notify with the action "default" so that a click comes back as
// ActionInvoked. Without a bus or a server every notice fails with the bus's reason.
class FreedesktopNotifier : public DesktopNotifier {
  Q_OBJECT

 public:
  static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
  static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
  static inline const QString interface = QStringLiteral("org.freedesktop.Notifications");

  explicit FreedesktopNotifier(QObject* parent = nullptr);
  FreedesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

  void notify(const Notice& notice, NotifyCompletion completion) override;
  void probe(ProbeCompletion completion) override;

 private Q_SLOTS:
  void onActionInvoked(uint id, const QString& actionKey);
  void onClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
};
