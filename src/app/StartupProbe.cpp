#include "app/StartupProbe.h"

#include "account/LoginView.h"
#include "app/ProcessStart.h"
#include "platform/ProcessMemory.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdio>

StartupProbe::StartupProbe(QObject* parent) : QObject(parent) {
  QCoreApplication::instance()->installEventFilter(this);
}

std::optional<long long> StartupProbe::proportionalSetSizeKiB() {
  const std::optional<ProcessMemory> memory = ProcessMemory::ofSelf();
  return memory ? std::optional<long long>(memory->pssKiB) : std::nullopt;
}

void StartupProbe::printStep(const char* name) {
  std::printf("startup step=%s ms=%lld pss_kb=%lld\n", name,
              ProcessStart::elapsedMSecs().value_or(-1), proportionalSetSizeKiB().value_or(-1));
  std::fflush(stdout);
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
  step("first_window_shown");
  std::printf("startup_ms=%lld pss_kb=%lld\n", ProcessStart::elapsedMSecs().value_or(-1),
              proportionalSetSizeKiB().value_or(-1));
  std::fflush(stdout);
  if (qgetenv(environmentVariable) != "stay") QCoreApplication::quit();
}
