#include "platform/CredentialStore.h"

#include <QObject>

CredentialStore::~CredentialStore() = default;

void CredentialStore::writeAll(const QList<std::pair<QString, QString>>& values,
                               std::function<void(const QString& account, Outcome)> done) {
  for (const auto& [account, value] : values)
    write(account, value, [done, account = account](Outcome outcome) {
      if (done) done(account, outcome);
    });
}

void CredentialStore::preload(const QStringList&) {}

bool CredentialStore::isLoaded() const {
  return true;
}

void CredentialStore::whenLoaded(QObject*, std::function<void()> ready) {
  ready();
}

void CredentialStore::whenAnsweredLate(QObject*, std::function<void()>) {}

bool CredentialStore::isStored(const QString&) const {
  return true;
}

bool CredentialStore::flush(std::chrono::milliseconds) {
  return true;
}

void CredentialStore::flush(std::chrono::milliseconds, QObject*,
                            std::function<void(bool stored)> done) {
  if (done) done(true);
}
