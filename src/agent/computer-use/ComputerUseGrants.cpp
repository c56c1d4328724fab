#include "agent/computer-use/ComputerUseGrants.h"

#include "agent/computer-use/DesktopApplication.h"
#include "core/MainThreadCheck.h"
#include "platform/SettingsStore.h"

#include <QStringList>

#include <algorithm>

ComputerUseGrants::ComputerUseGrants(SettingsStore& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
  const QStringList stored = settings_.value(settingsKey()).toStringList();
  for (const QString& entry : stored) {
    if (!entry.isEmpty()) entries_.insert(entry);
  }
}

QString ComputerUseGrants::settingsKey() {
  return QStringLiteral("computer_use_authorized_apps");
}

QSet<QString> ComputerUseGrants::entries() const {
  const std::lock_guard guard(mutex_);
  return entries_;
}

bool ComputerUseGrants::isGranted(const QString& name, const QString& id) const {
  const std::lock_guard guard(mutex_);
  return (!name.isEmpty() && entries_.contains(name)) || (!id.isEmpty() && entries_.contains(id));
}

bool ComputerUseGrants::isGranted(const DesktopApplication& app) const {
  return isGranted(app.name, app.id);
}

void ComputerUseGrants::setGranted(const DesktopApplication& app, bool granted) {
  QSet<QString> next = entries();
  if (granted) {
    next.insert(app.id);
    next.insert(app.name);
  } else {
    next.remove(app.id);
    next.remove(app.name);
  }
  store(std::move(next));
}

void ComputerUseGrants::grantAll(const QList<DesktopApplication>& apps) {
  QSet<QString> next = entries();
  for (const DesktopApplication& app : apps) {
    if (app.terminalEmulator) continue;
    next.insert(app.id);
    next.insert(app.name);
  }
  store(std::move(next));
}

void ComputerUseGrants::setEntries(QSet<QString> entries) {
  store(std::move(entries));
}

void ComputerUseGrants::clear() {
  store({});
}

void ComputerUseGrants::store(QSet<QString> entries) {
  VELTO_EXPECT_MAIN_THREAD();
  entries.remove(QString());
  {
    const std::lock_guard guard(mutex_);
    if (entries == entries_) return;
    entries_ = entries;
  }
  QStringList list(entries.cbegin(), entries.cend());
  std::sort(list.begin(), list.end());
  settings_.setValue(settingsKey(), list);
  Q_EMIT changed();
}
