// velto-fake-wallet --state FILE [--locked] [--refusing]
// Serves FakeWallet as org.kde.kwalletd5 on the session bus of its environment, prints "ready"
// once it owns the name, and takes "lock", "unlock", "refuse", "accept" and "cancel" (the
// prompts showing are dismissed) on stdin. It ends
// when stdin closes.
#include "support/FakeWallet.h"
#include "support/StdinLines.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser options;
  const QCommandLineOption state(QStringLiteral("state"), QStringLiteral("entries file"),
                                 QStringLiteral("file"));
  const QCommandLineOption locked(QStringLiteral("locked"));
  const QCommandLineOption refusing(QStringLiteral("refusing"));
  options.addOptions({state, locked, refusing});
  options.process(app);

  QDBusConnection bus = QDBusConnection::sessionBus();
  FakeWallet wallet(bus, options.value(state));
  wallet.setLocked(options.isSet(locked));
  wallet.setRefusing(options.isSet(refusing));
  if (!bus.registerObject(QStringLiteral("/modules/kwalletd5"), &wallet,
                          QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.kde.kwalletd5")))
    return 1;
  std::puts("ready");
  std::fflush(stdout);

  StdinLines commands;
  QObject::connect(&commands, &StdinLines::closed, &app, &QCoreApplication::quit);
  QObject::connect(&commands, &StdinLines::line, [&](const QByteArray& line) {
    if (line == "lock") wallet.setLocked(true);
    if (line == "unlock") wallet.setLocked(false);
    if (line == "refuse") wallet.setRefusing(true);
    if (line == "accept") wallet.setRefusing(false);
    if (line == "cancel") wallet.cancelPrompts();
    std::printf("done %s\n", line.constData());
    std::fflush(stdout);
  });
  return QCoreApplication::exec();
}
