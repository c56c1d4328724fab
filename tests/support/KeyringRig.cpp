#include "support/KeyringRig.h"
#include "support/BuildPaths.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <sys/prctl.h>

#include <csignal>

namespace {

QString walletFile(const QString& home) {
  return home + QStringLiteral("/wallet.json");
}

}  // namespace

KeyringRig::KeyringRig() {
  bus_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  bus_.start(QStringLiteral("dbus-daemon"),
             {QStringLiteral("--session"), QStringLiteral("--nofork"),
              QStringLiteral("--print-address=1")});
  if (!bus_.waitForStarted()) return;
  if (!waitUntil([&] { return bus_.canReadLine(); })) return;
  address_ = QString::fromUtf8(bus_.readLine()).trimmed();
}

KeyringRig::~KeyringRig() {
  if (wallet_) wallet_->finish();
  bus_.kill();
  bus_.waitForFinished();
}

bool KeyringRig::startWallet(const QStringList& flags) {
  wallet_ = std::make_unique<LineProcess>();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
  return wallet_->start(QString::fromStdString(velto::test::buildPath(VELTO_FAKE_WALLET_PATH)),
                        QStringList{QStringLiteral("--state"), walletFile(home())} + flags,
                        environment) &&
         wallet_->next(QStringLiteral("ready")).has_value();
}

bool KeyringRig::tellWallet(const QString& command) {
  return wallet_->ask(command, QStringLiteral("done ") + command).has_value();
}

QJsonObject KeyringRig::walletEntries() const {
  QFile file(walletFile(home()));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

void KeyringRig::seedWallet(const QJsonObject& entries) const {
  QFile file(walletFile(home()));
  if (file.open(QIODevice::WriteOnly)) file.write(QJsonDocument(entries).toJson());
}

std::unique_ptr<LineProcess> KeyringRig::run() const {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QString root = home();
  environment.insert(QStringLiteral("HOME"), root);
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/.config"));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/.local/share"));
  environment.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/.local/state"));
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/.cache"));
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
  // What makes QtKeychain choose its KWallet backend.
  environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
  environment.insert(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
  auto run = std::make_unique<LineProcess>();
  if (!run->start(QString::fromStdString(velto::test::buildPath(VELTO_KEYRING_RUN_PATH)), {},
                  environment))
    return nullptr;
  return run;
}

QStringList KeyringRig::loggedMessages(const QString& tag) const {
  return LogCapture::messagesInFolder(home() + QStringLiteral("/.local/state/Corvana"), tag);
}
