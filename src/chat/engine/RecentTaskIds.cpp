#include "chat/engine/RecentTaskIds.h"

#include "platform/SettingsStore.h"

RecentTaskIds::RecentTaskIds(SettingsStore& settings) : settings_(settings) {}

QString RecentTaskIds::settingsKey(const QString& account) {
  // A single key of the store, whatever characters the account id holds.
  return QStringLiteral("task_runner_recent_task_ids.") + account;
}

bool RecentTaskIds::contains(const QString& account, const QString& taskId) const {
  return settings_.value(settingsKey(account)).toStringList().contains(taskId);
}

void RecentTaskIds::remember(const QString& account, const QString& taskId) {
  QStringList ids = settings_.value(settingsKey(account)).toStringList();
  ids.removeAll(taskId);
  ids.append(taskId);
  if (ids.size() > limit) ids.remove(0, ids.size() - limit);
  settings_.setValue(settingsKey(account), ids);
}
