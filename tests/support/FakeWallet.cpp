#include "support/FakeWallet.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <utility>

FakeWallet::FakeWallet(QDBusConnection bus, QString stateFile, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), stateFile_(std::move(stateFile)) {}

void FakeWallet::setLocked(bool locked) {
  locked_ = locked;
  if (locked_) return;
  for (const QDBusMessage& held : std::exchange(heldOpens_, {}))
    bus_.send(held.createReply(openAnswer()));
}

void FakeWallet::cancelPrompts() {
  for (const QDBusMessage& held : std::exchange(heldOpens_, {}))
    bus_.send(held.createReply(-1));
}

QString FakeWallet::networkWallet() {
  report(QStringLiteral("networkWallet"));
  return QStringLiteral("kdewallet");
}

int FakeWallet::open(const QString&, qlonglong, const QString&) {
  report(QStringLiteral("open"));
  if (!locked_) return openAnswer();
  report(QStringLiteral("prompt"));
  setDelayedReply(true);
  heldOpens_.append(message());
  return 0;
}

int FakeWallet::entryType(int, const QString& folder, const QString& key, const QString&) {
  report(QStringLiteral("entryType"), key);
  return entries().contains(folder + QLatin1Char('/') + key) ? 1 : 0;
}

QString FakeWallet::readPassword(int, const QString& folder, const QString& key, const QString&) {
  report(QStringLiteral("readPassword"), key);
  return entries().value(folder + QLatin1Char('/') + key).toString();
}

int FakeWallet::writePassword(int, const QString& folder, const QString& key, const QString& value,
                              const QString&) {
  report(QStringLiteral("writePassword"), key);
  QJsonObject all = entries();
  all.insert(folder + QLatin1Char('/') + key, value);
  setEntries(all);
  return 0;
}

int FakeWallet::removeEntry(int, const QString& folder, const QString& key, const QString&) {
  report(QStringLiteral("removeEntry"), key);
  QJsonObject all = entries();
  all.remove(folder + QLatin1Char('/') + key);
  setEntries(all);
  return 0;
}

QJsonObject FakeWallet::entries() const {
  QFile file(stateFile_);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

void FakeWallet::setEntries(const QJsonObject& entries) const {
  writeFileAtomically(stateFile_, QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

void FakeWallet::report(const QString& call, const QString& key) {
  const QByteArray line = (QStringLiteral("call ") + call +
                           (key.isEmpty() ? QString() : QLatin1Char(' ') + key) + QLatin1Char('\n'))
                              .toUtf8();
  std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
  std::fflush(stdout);
}
