#include "web/WebProfile.h"

#include "web/WebEngineStartup.h"
#include "web/WebOriginStorage.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <unistd.h>

namespace {

QString& storageRootUsed() {
  static QString root;
  return root;
}

}  // namespace

QString WebProfile::storageRoot() {
  return storageRootUsed();
}

QWebEngineProfile* WebProfile::shared(const QString& storageRoot) {
  static QWebEngineProfile* profile = [&storageRoot] {
    const QString root =
        storageRoot.isEmpty() ? Paths::appSupportDirectory() + QStringLiteral("/web") : storageRoot;
    Paths::ensurePrivateDirectory(root);
    storageRootUsed() = root;
    // What a sign-out left to remove, before any page can open the files.
    WebOriginStorage::wipeIfAsked(root);
    auto* made =
        WebEngineStartup::makeProfile(QString::fromLatin1(kName), QCoreApplication::instance());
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

std::optional<QString> WebProfile::unavailableReason() {
  if (::geteuid() != 0) return std::nullopt;
  if (qEnvironmentVariableIntValue("QTWEBENGINE_DISABLE_SANDBOX") != 0 ||
      qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox")))
    return std::nullopt;
  return QStringLiteral("以 root 运行时网页引擎不能带沙箱启动");
}
