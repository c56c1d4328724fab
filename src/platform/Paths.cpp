#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>
#include <QFile>

namespace {

QString xdgFolder(const char* variable, const QString& fallbackUnderHome) {
  const QString value = qEnvironmentVariable(variable);
  // The XDG rules ignore relative values.
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  return Paths::home() + QLatin1Char('/') + fallbackUnderHome;
}

}  // namespace

QString Paths::home() {
  return QDir::homePath();
}

QString Paths::downloadsDirectory() {
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (!downloads.isEmpty() && downloads != home() && QDir().mkpath(downloads)) return downloads;
  return home();
}

QString Paths::configDirectory() {
  return home() + QStringLiteral("/.corvan_client");
}

QString Paths::appSupportDirectory() {
  return xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/Velto");
}

QString Paths::logDirectory() {
  return xdgFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/Corvana");
}

QString Paths::cacheDirectory() {
  return xdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/Velto");
}

QString Paths::privateTempDirectory() {
  const QString path = privateTempLocation();
  return ensurePrivateDirectory(path) ? path : QString();
}

QString Paths::privateTempLocation() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  const QString parent = !runtime.isEmpty() && QDir::isAbsolutePath(runtime)
                             ? runtime
                             : xdgFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
  return parent + QStringLiteral("/velto-tmp");
}

bool Paths::ensurePrivateDirectory(const QString& path) {
  if (!QDir().mkpath(path)) return false;
  return QFile::setPermissions(
      path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
