#include "platform/FreedesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

FreedesktopNotifier::FreedesktopNotifier(QObject* parent)
    : FreedesktopNotifier(QDBusConnection::sessionBus(), parent) {}

FreedesktopNotifier::FreedesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : DesktopNotifier(parent), bus_(bus) {
  if (!bus_.isConnected()) return;
  bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
               SLOT(onActionInvoked(uint, QString)));
  bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
               SLOT(onClosed(uint, uint)));
}

void FreedesktopNotifier::notify(const Notice& notice, NotifyCompletion completion) {
  if (!bus_.isConnected()) {
    completion(std::nullopt, bus_.lastError().message().isEmpty() ? QStringLiteral("没有会话总线")
                                                                  : bus_.lastError().message());
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
  // A click on the notice itself invokes "default"; the label shows where servers draw one.
  call << QStringLiteral("Velto") << uint(notice.replacesId) << QString() << notice.title
       << notice.body << QStringList{QStringLiteral("default"), QStringLiteral("查看")}
       << notice.hints << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [completion = std::move(completion)](QDBusPendingCallWatcher* finished) {
            const QDBusPendingReply<uint> reply = *finished;
            finished->deleteLater();
            if (reply.isError())
              completion(std::nullopt, reply.error().message());
            else
              completion(reply.value(), QString());
          });
}

void FreedesktopNotifier::probe(ProbeCompletion completion) {
  if (!bus_.isConnected()) {
    completion(false, QStringLiteral("没有会话总线"));
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [completion = std::move(completion)](QDBusPendingCallWatcher* finished) {
            const QDBusPendingReply<QStringList> reply = *finished;
            finished->deleteLater();
            completion(!reply.isError(), reply.isError() ? reply.error().message() : QString());
          });
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString& actionKey) {
  Q_EMIT actionInvoked(id, actionKey);
}

void FreedesktopNotifier::onClosed(uint id, uint reason) {
  Q_UNUSED(reason);
  Q_EMIT closed(id);
}
