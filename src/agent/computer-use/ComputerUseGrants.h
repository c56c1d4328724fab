#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <mutex>

class SettingsStore;
struct DesktopApplication;

// The applications the user granted for computer use: ids and names of desktop entries,
// kept in the user-defaults store across launches. Nothing is granted until the user grants
// it, and "grant all" leaves terminal emulators out: a terminal runs anything, so it is only
// ever granted by its own switch. Changed on the main thread; read from any thread.
class ComputerUseGrants : public QObject {
  Q_OBJECT

 public:
  explicit ComputerUseGrants(SettingsStore& settings, QObject* parent = nullptr);

  // The key of the stored list.
  static QString settingsKey();

  QSet<QString> entries() const;
  // Whether a window or launch of this application may be driven: its id or name is granted.
  bool isGranted(const QString& name, const QString& id) const;
  bool isGranted(const DesktopApplication& app) const;

  void setGranted(const DesktopApplication& app, bool granted);
  // Grants every application of `apps` except terminal emulators.
  void grantAll(const QList<DesktopApplication>& apps);
  // Grants exactly these ids and names, as the user listed them; an empty set grants nothing.
  void setEntries(QSet<QString> entries);
  void clear();

 Q_SIGNALS:
  void changed();

 private:
  void store(QSet<QString> entries);

  SettingsStore& settings_;
  mutable std::mutex mutex_;
  QSet<QString> entries_;
};
