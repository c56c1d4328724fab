#pragma once

#include "platform/FreedesktopNotifier.h"
#include "support/ServedOnBus.h"

#include <QDBusAbstractAdaptor>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A notification server of the test's own (org.freedesktop.Notifications) on a private bus:
// it records every notice and can click or close one as a desktop would. It serves over a
// connection of its own and leaves the bus with the object.
class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Shown {
    uint id;
    uint replacesId;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
  };

  static inline const QString connectionName = QStringLiteral("notification-server");

  using QObject::QObject;

  // Serves this server on the bus at `address`; false when the bus refuses the object or the
  // name.
  bool serve(const QString& address) {
    return served_.serve(address, {{FreedesktopNotifier::path, this}},
                         FreedesktopNotifier::service);
  }
  // Gives up the name, as a desktop whose server stopped.
  bool leave() { return served_.leave(); }

  QList<Shown> shown;

  void click(uint id) { Q_EMIT ActionInvoked(id, QStringLiteral("default")); }
  void close(uint id) { Q_EMIT NotificationClosed(id, 2); }

 public Q_SLOTS:
  uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout) {
    Q_UNUSED(appName);
    Q_UNUSED(icon);
    Q_UNUSED(timeout);
    const uint id = replacesId ? replacesId : ++lastId_;
    shown.append({id, replacesId, summary, body, actions, hints});
    return id;
  }
  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

 Q_SIGNALS:
  void ActionInvoked(uint id, const QString& actionKey);
  void NotificationClosed(uint id, uint reason);

 private:
  uint lastId_ = 0;
  ServedOnBus served_{connectionName};
};
