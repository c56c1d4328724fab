#include "support/PrivateBus.h"

#include "support/TestEnvironment.h"

PrivateBus::~PrivateBus() {
  if (daemon_.state() == QProcess::NotRunning) return;
  daemon_.kill();
  daemon_.waitForFinished();
}

QString PrivateBus::start() {
  daemon_.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
  if (!daemon_.waitForStarted()) return QStringLiteral("dbus-daemon is needed (Debian package dbus)");
  if (!waitUntil([this] { return daemon_.canReadLine(); }))
    return QStringLiteral("dbus-daemon printed no address");
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  return {};
}
