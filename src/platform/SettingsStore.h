#pragma once

#include <QObject>
#include <QVariant>

class QTimer;

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

// The user-defaults store: named preferences kept across launches. Keys are always single
// keys, even when they hold "/" or "\" (QSettings would otherwise read those as groups).
// Safe to use from any thread.
//
// The file is Qt's INI format. Changes reach it on the next turn of the store's event loop, on
// sync() and when the store is destroyed; stores of one file in a process share its values, and
// another program's changes to the file are taken in at the next write (changes made here win).
// A failed write never costs the old file: the new one is written under another name, read back,
// and only when it holds every key and ends whole is it renamed over the old one (QSettings
// itself renames a short file over it when the disk is full). The changes then stay in memory,
// and the next write tries them again; a failed write is told (writeFailed) and tried again on
// its own every writeRetry until it passes, so a change made on a full disk reaches the file once
// there is room.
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
  // Writes pending changes to disk (and takes in another program's); the reason when the file
  // could not be written (it then holds what it held before), or none.
  std::optional<QString> sync();
  // While held, this store's changes wait in memory (sync() still writes them); releasing
  // writes what waited. The launch holds them until its first window is on screen.
  void holdWrites();
  void releaseWrites();
  // How long after a failed write the store tries again on its own.
  void setWriteRetry(std::chrono::milliseconds interval);

 Q_SIGNALS:
  void valueChanged(const QString& key);
  // A write of changes failed: the folder of the file as the user knows it ("~/.config/Velto")
  // and the cause ("磁盘已满"). The changes stay in memory. On the store's thread.
  void writeFailed(const QString& folder, const QString& cause);

 private:
  struct File;
  void writeSoon();
  void writeNow();

  std::shared_ptr<File> file_;
  std::atomic<bool> writeQueued_{false};
  std::atomic<bool> writesHeld_{false};
  QTimer* retry_ = nullptr;
};
