#include "web/WebProfile.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

QWebEngineProfile* WebProfile::shared(const QString& storageRoot) {
  static QWebEngineProfile* profile = [&storageRoot] {
    const QString root =
        storageRoot.isEmpty() ? Paths::appSupportDirectory() + QStringLiteral("/web") : storageRoot;
    Paths::ensurePrivateDirectory(root);
    auto* made = new QWebEngineProfile(QString::fromLatin1(kName), QCoreApplication::instance());
    made->setPersistentStoragePath(root + QStringLiteral("/storage"));
    made->setCachePath(root + QStringLiteral("/cache"));
    made->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    // Chromium makes these folders itself; keep them private too.
    for (const QString& path : {made->persistentStoragePath(), made->cachePath()}) {
      QDir().mkpath(path);
      QFile::setPermissions(
          path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    made->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    return made;
  }();
  return profile;
}
