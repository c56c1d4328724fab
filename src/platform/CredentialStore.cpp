#include "platform/CredentialStore.h"

#include <QObject>

CredentialStore::~CredentialStore() = default;

void CredentialStore::preload(const QStringList&) {}

bool CredentialStore::isLoaded() const {
  return true;
}

void CredentialStore::whenLoaded(QObject*, std::function<void()> ready) {
  ready();
}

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
