#include "platform/SettingsStore.h"

#include "platform/SharedInstance.h"

#include <QDir>
#include <QMutexLocker>
#include <QSettings>

namespace {

// QSettings reads "/" and "\" as group separators; percent-escaping them keeps a key whole.
QString storedKey(const QString& key) {
  QString escaped = key;
  escaped.replace(QLatin1Char('%'), QLatin1String("%25"));
  escaped.replace(QLatin1Char('/'), QLatin1String("%2F"));
  escaped.replace(QLatin1Char('\\'), QLatin1String("%5C"));
  return escaped;
}

QString originalKey(const QString& stored) {
  QString key = stored;
  key.replace(QLatin1String("%2F"), QLatin1String("/"));
  key.replace(QLatin1String("%5C"), QLatin1String("\\"));
  key.replace(QLatin1String("%25"), QLatin1String("%"));
  return key;
}

}  // namespace

SettingsStore::SettingsStore(const QString& filePath, QObject* parent)
    : QObject(parent), settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() = default;

SettingsStore& SettingsStore::shared() {
  return SharedInstance<SettingsStore>::installedOrDefault(
      [] { return new SettingsStore(appFilePath()); });
}

QString SettingsStore::appFilePath() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty() || !QDir::isAbsolutePath(config))
    config = QDir::homePath() + QStringLiteral("/.config");
  return config + QStringLiteral("/Velto/settings.ini");
}

QVariant SettingsStore::value(const QString& key, const QVariant& defaultValue) const {
  QMutexLocker lock(&mutex_);
  return settings_->value(storedKey(key), defaultValue);
}

bool SettingsStore::contains(const QString& key) const {
  QMutexLocker lock(&mutex_);
  return settings_->contains(storedKey(key));
}

void SettingsStore::setValue(const QString& key, const QVariant& value) {
  {
    QMutexLocker lock(&mutex_);
    settings_->setValue(storedKey(key), value);
  }
  Q_EMIT valueChanged(key);
}

void SettingsStore::remove(const QString& key) {
  {
    QMutexLocker lock(&mutex_);
    if (!settings_->contains(storedKey(key))) return;
    settings_->remove(storedKey(key));
  }
  Q_EMIT valueChanged(key);
}

QStringList SettingsStore::keys() const {
  QMutexLocker lock(&mutex_);
  QStringList keys;
  for (const QString& stored : settings_->allKeys()) keys.append(originalKey(stored));
  return keys;
}

void SettingsStore::sync() {
  QMutexLocker lock(&mutex_);
  settings_->sync();
}
