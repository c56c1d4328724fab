#pragma once

#include <QString>
#include <QStringList>

class SettingsStore;

// The pushed task ids an account has run on this machine, newest last, kept in the settings
// store so that a frame the service sends again (on every reconnect, after a restart) does not
// run the task a second time. Bounded: only the latest `limit` ids of each account are kept.
class RecentTaskIds {
 public:
  static constexpr qsizetype limit = 200;

  explicit RecentTaskIds(SettingsStore& settings);

  bool contains(const QString& account, const QString& taskId) const;
  void remember(const QString& account, const QString& taskId);

 private:
  static QString settingsKey(const QString& account);

  SettingsStore& settings_;
};
