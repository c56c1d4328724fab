// velto-keyring-run: one "run" of the app's credential store, as a process of its own, driven
// by a test line by line on stdin. Each command answers on stdout (values are test values):
//   store <timeout-ms> [applog]  the app's store ("applog": its notice goes to app.log)
//   preload <account>...         read accounts in the background
//   keychain                     KeychainManager over the store (loads its keys)
//   config                       ConfigManager over it       -> config <device_id> <token>
//   read | read-elsewhere <account>   on the main / another thread -> read <account> <value>
//   await <account>              read until a value shows (5 s) -> read <account> <value>
//   loaded                       once loaded                 -> loaded
//   write <account> <value> | remove <account>               -> write|remove <account> <outcome>
//   save <key> <value> | forget <key>   through KeychainManager -> save|forget <key> <bool>
//   save-all <key> <value>...    one KeychainManager::saveAll  -> save-all <bool>
//   answered                     waits for the reads given up on -> waiting, and once they
//                                are in                         -> answered <device_id> <token>
//   flush <ms> | flush-later <ms>   blocking / not            -> flush <bool>
//   drop                         destroys everything above   -> dropped
//   quit <ms>                    what the app does at quit: flush, then exit
// "-" stands for no value. A store notice is printed as "notice <text>" unless "applog".
#include "core/ConfigManager.h"
#include "core/DiagnosticContextService.h"
#include "core/KeychainManager.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "support/StdinLines.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <thread>

namespace {

void print(const QString& line) {
  std::puts(line.toUtf8().constData());
  std::fflush(stdout);
}

QString shown(const std::optional<QString>& value) {
  return value ? *value : QStringLiteral("-");
}

QString shown(CredentialStore::Outcome outcome) {
  return outcome == CredentialStore::Outcome::stored ? QStringLiteral("stored")
                                                     : QStringLiteral("memory-only");
}

QString shown(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

class KeyringRun {
 public:
  void run(const QStringList& words);

 private:
  void await(const QString& account, int triesLeft);

  QObject context_;
  std::unique_ptr<KeychainCredentialStore> store_;
  std::unique_ptr<KeychainManager> keychain_;
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<DiagnosticContextService> diagnostics_;
  std::unique_ptr<ConfigManager> config_;
};

void KeyringRun::run(const QStringList& words) {
  const QString command = words.value(0);
  const QString first = words.value(1);
  const QString second = words.value(2);
  if (command == QLatin1String("store")) {
    KeychainCredentialStore::LogSink sink = KeychainManager::logSink();
    if (second != QLatin1String("applog"))
      sink = [](const QString& notice) { print(QStringLiteral("notice ") + notice); };
    store_ = std::make_unique<KeychainCredentialStore>(
        QStringLiteral("VeltoTest"), std::chrono::milliseconds(first.toInt()), sink);
    print(QStringLiteral("ready"));
  } else if (command == QLatin1String("preload")) {
    store_->preload(words.mid(1));
    print(QStringLiteral("preloading"));
  } else if (command == QLatin1String("keychain")) {
    keychain_ = std::make_unique<KeychainManager>(*store_);
    print(QStringLiteral("ready"));
  } else if (command == QLatin1String("config")) {
    settings_ = std::make_unique<SettingsStore>(Paths::configDirectory() + "/settings.ini");
    diagnostics_ = std::make_unique<DiagnosticContextService>(*settings_);
    config_ = std::make_unique<ConfigManager>(
        *keychain_, *settings_, *diagnostics_,
        DeploymentSettings::pointingAt(QStringLiteral("http://127.0.0.1:9")));
    // After the manager's own completion of load(), which asked first.
    keychain_->whenLoaded(&context_, [this] {
      print(QStringLiteral("config ") + shown(config_->deviceId()) + QLatin1Char(' ') +
            shown(keychain_->deviceToken()));
    });
  } else if (command == QLatin1String("read")) {
    print(QStringLiteral("read ") + first + QLatin1Char(' ') + shown(store_->read(first)));
  } else if (command == QLatin1String("read-elsewhere")) {
    std::optional<QString> value;
    std::thread([&] { value = store_->read(first); }).join();
    print(QStringLiteral("read ") + first + QLatin1Char(' ') + shown(value));
  } else if (command == QLatin1String("await")) {
    await(first, 250);
  } else if (command == QLatin1String("loaded")) {
    store_->whenLoaded(&context_, [] { print(QStringLiteral("loaded")); });
  } else if (command == QLatin1String("write") || command == QLatin1String("remove")) {
    auto report = [line = command + QLatin1Char(' ') + first](CredentialStore::Outcome outcome) {
      print(line + QLatin1Char(' ') + shown(outcome));
    };
    if (command == QLatin1String("write"))
      store_->write(first, second, report);
    else
      store_->remove(first, report);
  } else if (command == QLatin1String("save") || command == QLatin1String("forget")) {
    auto report = [line = command + QLatin1Char(' ') + first](bool stored) {
      print(line + QLatin1Char(' ') + shown(stored));
    };
    if (command == QLatin1String("save"))
      keychain_->save(second, first, report);
    else
      keychain_->remove(first, report);
  } else if (command == QLatin1String("save-all")) {
    QList<std::pair<QString, QString>> values;
    for (qsizetype i = 1; i + 1 < words.size(); i += 2)
      values.append({words.at(i), words.at(i + 1)});
    keychain_->saveAll(values,
                       [](bool stored) { print(QStringLiteral("save-all ") + shown(stored)); });
  } else if (command == QLatin1String("answered")) {
    keychain_->whenAnsweredLate(&context_, [this] {
      // After the manager's own late completion of load(), which asked first.
      QTimer::singleShot(0, &context_, [this] {
        print(QStringLiteral("answered ") + shown(config_->deviceId()) + QLatin1Char(' ') +
              shown(keychain_->deviceToken()));
      });
    });
    // A test unlocks the keyring only once the waiter is in place: what comes in before it is
    // told to no one.
    print(QStringLiteral("waiting"));
  } else if (command == QLatin1String("flush")) {
    print(QStringLiteral("flush ") +
          shown(store_->flush(std::chrono::milliseconds(first.toInt()))));
  } else if (command == QLatin1String("flush-later")) {
    store_->flush(std::chrono::milliseconds(first.toInt()), &context_,
                  [](bool stored) { print(QStringLiteral("flush ") + shown(stored)); });
  } else if (command == QLatin1String("drop")) {
    config_.reset();
    keychain_.reset();
    store_.reset();
    print(QStringLiteral("dropped"));
  } else if (command == QLatin1String("quit")) {
    if (store_)
      print(QStringLiteral("flush ") +
            shown(store_->flush(std::chrono::milliseconds(first.toInt()))));
    QCoreApplication::quit();
  } else {
    print(QStringLiteral("unknown ") + command);
  }
}

void KeyringRun::await(const QString& account, int triesLeft) {
  const std::optional<QString> value = store_->read(account);
  if (value || triesLeft == 0) {
    print(QStringLiteral("read ") + account + QLatin1Char(' ') + shown(value));
    return;
  }
  QTimer::singleShot(20, &context_, [this, account, triesLeft] { await(account, triesLeft - 1); });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Velto"));
  KeyringRun run;
  StdinLines commands;
  QObject::connect(&commands, &StdinLines::closed, &app, &QCoreApplication::quit);
  QObject::connect(&commands, &StdinLines::line, [&](const QByteArray& line) {
    run.run(QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts));
  });
  return QCoreApplication::exec();
}
