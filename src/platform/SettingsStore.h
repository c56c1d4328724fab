#pragma once

#include <QMutex>
#include <QObject>
#include <QVariant>

#include <memory>

class QSettings;

// The user-defaults store: named preferences kept across launches. Keys are always single
// keys, even when they hold "/" or "\" (QSettings would otherwise read those as groups).
// Safe to use from any thread.
class SettingsStore : public QObject {
  Q_OBJECT

 public:
  // A store on its own file; the app's store lives in the configuration folder of XDG.
  explicit SettingsStore(const QString& filePath, QObject* parent = nullptr);
  ~SettingsStore() override;

  // The app's store, made by the app at start-up. Elsewhere (tests, tools) one on
  // appFilePath() is made on first use: the ambient services stand on it.
  static SettingsStore& shared();
  // "Velto/settings.ini" in the configuration folder of XDG.
  static QString appFilePath();

  QVariant value(const QString& key, const QVariant& defaultValue = {}) const;
  bool contains(const QString& key) const;
  void setValue(const QString& key, const QVariant& value);
  void remove(const QString& key);
  // Every key currently stored, as given to setValue.
  QStringList keys() const;
  // Writes pending changes to disk.
  void sync();

 Q_SIGNALS:
  void valueChanged(const QString& key);

 private:
  mutable QMutex mutex_;
  std::unique_ptr<QSettings> settings_;
};
