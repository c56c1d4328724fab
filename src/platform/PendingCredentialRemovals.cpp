#include "platform/PendingCredentialRemovals.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace {

// Stores of several services may share one file; each rewrite reads the others' lists first.
std::mutex pendingRemovalsFileMutex;

QJsonObject readLists(const QString& file) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(in.readAll()).object();
}

}  // namespace

namespace PendingCredentialRemovals {

QStringList read(const QString& file, const QString& service) {
  std::lock_guard guard(pendingRemovalsFileMutex);
  QStringList accounts;
  for (const QJsonValue& account : readLists(file).value(service).toArray())
    if (account.isString() && !account.toString().isEmpty()) accounts.append(account.toString());
  accounts.removeDuplicates();
  return accounts;
}

bool write(const QString& file, const QString& service, const QStringList& accounts) {
  std::lock_guard guard(pendingRemovalsFileMutex);
  QJsonObject lists = readLists(file);
  if (accounts.isEmpty())
    lists.remove(service);
  else
    lists.insert(service, QJsonArray::fromStringList(accounts));
  if (lists.isEmpty()) return !QFile::exists(file) || QFile::remove(file);
  QDir().mkpath(QFileInfo(file).absolutePath());
  return writeFileAtomically(file, QJsonDocument(lists).toJson(QJsonDocument::Compact),
                             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace PendingCredentialRemovals
