#pragma once

#include "support/LineProcess.h"

#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

// A private session bus with a fake KWallet daemon on it (velto-fake-wallet), and "runs" of
// the app's credential store as separate processes (velto-keyring-run) that QtKeychain sends
// to that wallet. Runs share a home folder of their own (config folder, app log), as the
// launches of one user do; the wallet keeps its entries across runs.
class KeyringRig {
 public:
  KeyringRig();
  ~KeyringRig();

  // Whether the bus is up; a test cannot go on without it.
  bool isReady() const { return !address_.isEmpty(); }

  // Starts the wallet with its flags ("--locked", "--refusing"); false when it did not come up.
  bool startWallet(const QStringList& flags = {});
  // The running wallet, for commands ("unlock", "refuse", ...) and its call log.
  LineProcess& wallet() { return *wallet_; }
  // Sends `command` to the wallet and waits until it took effect.
  bool tellWallet(const QString& command);
  // What the wallet holds: "VeltoTest/<account>" -> value.
  QJsonObject walletEntries() const;
  // Puts entries in the wallet before it starts, as earlier runs would have left them.
  void seedWallet(const QJsonObject& entries) const;

  // A new run of the credential store; null when it did not start.
  std::unique_ptr<LineProcess> run() const;

  // The folder the runs take as HOME, and what they wrote to their app log under `tag`.
  QString home() const { return home_.path(); }
  QStringList loggedMessages(const QString& tag) const;

 private:
  QTemporaryDir home_;
  QProcess bus_;
  QString address_;
  std::unique_ptr<LineProcess> wallet_;
};
