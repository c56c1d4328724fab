#include "platform/FileManagerReveal.h"

#include "platform/FolderOpening.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

void revealInFileManager(const QString& path, QObject* context,
                         std::function<void(const QString& folder, const QString& reason)> failed) {
  const QPointer<QObject> owner(context);
  // The folder opens even once `context` is gone; only its failure goes unheard.
  const auto openFolder = [path, owner, failed = std::move(failed)] {
    const QString folder = QFileInfo(path).absolutePath();
    FolderOpening::open(folder, owner.data(), [folder, failed](const QString& reason) {
      if (failed) failed(folder, reason);
    });
  };
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a bus a call never finishes, not even with an error.
  if (!bus.isConnected()) {
    openFolder();
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, pending,
                   [openFolder](QDBusPendingCallWatcher* done) {
                     done->deleteLater();
                     if (done->isError()) openFolder();
                   });
}
