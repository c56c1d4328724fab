#include "app/StartupProbe.h"

#include "account/LoginView.h"
#include "app/ProcessStart.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>

#include <cstdio>

StartupProbe::StartupProbe(QObject* parent) : QObject(parent) {
  QCoreApplication::instance()->installEventFilter(this);
}

std::optional<long long> StartupProbe::proportionalSetSizeKiB() {
  QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
  if (!rollup.open(QIODevice::ReadOnly)) return std::nullopt;
  // A /proc file reports no size, so it is read whole rather than line by line to its end.
  for (const QByteArray& raw : rollup.readAll().split('\n')) {
    const QByteArray line = raw.simplified();
    if (!line.startsWith("Pss:")) continue;
    bool ok = false;
    const long long kib = line.split(' ').value(1).toLongLong(&ok);
    if (ok) return kib;
  }
  return std::nullopt;
}

bool StartupProbe::eventFilter(QObject* watched, QEvent* event) {
  if (!reported_ && event->type() == QEvent::Paint && qobject_cast<LoginView*>(watched)) {
    reported_ = true;
    // After this paint has reached the screen's buffer.
    QMetaObject::invokeMethod(this, &StartupProbe::report, Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

void StartupProbe::report() {
  QCoreApplication::instance()->removeEventFilter(this);
  std::printf("startup_ms=%lld pss_kb=%lld\n", ProcessStart::elapsedMSecs().value_or(-1),
              proportionalSetSizeKiB().value_or(-1));
  std::fflush(stdout);
  QCoreApplication::quit();
}
