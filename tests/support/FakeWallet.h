#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

// The part of a KWallet daemon that QtKeychain's KWallet backend talks to. Entries live in a
// JSON file, so that separate runs of the app meet the same keyring; every call is reported on
// stdout by name and key (never a value). A locked wallet holds its answers to open() until it
// is unlocked, as an unlock prompt does (each held open() is reported as "call prompt"); a
// refusing one denies them, and cancelPrompts() denies the held ones as a dismissed prompt does.
class FakeWallet : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.KWallet")

 public:
  FakeWallet(QDBusConnection bus, QString stateFile, QObject* parent = nullptr);

  void setLocked(bool locked);
  void setRefusing(bool refusing) { refusing_ = refusing; }
  // The user dismisses the unlock prompts showing: their open() calls fail, the wallet stays locked.
  void cancelPrompts();

 public Q_SLOTS:
  QString networkWallet();
  int open(const QString& wallet, qlonglong windowId, const QString& appId);
  int entryType(int handle, const QString& folder, const QString& key, const QString& appId);
  QString readPassword(int handle, const QString& folder, const QString& key, const QString& appId);
  int writePassword(int handle, const QString& folder, const QString& key, const QString& value,
                    const QString& appId);
  int removeEntry(int handle, const QString& folder, const QString& key, const QString& appId);

 private:
  int openAnswer() const { return refusing_ ? -1 : 1; }
  QJsonObject entries() const;
  void setEntries(const QJsonObject& entries) const;
  static void report(const QString& call, const QString& key = {});

  QDBusConnection bus_;
  const QString stateFile_;
  bool locked_ = false;
  bool refusing_ = false;
  QList<QDBusMessage> heldOpens_;
};
