#include "app/launch/StartupProbe.h"

#include "account/LoginView.h"
#include "app/launch/ProcessStart.h"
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

bool StartupProbe::hasOption(const char* word) {
  const QList<QByteArray> words = qgetenv(environmentVariable).split(',');
  return words.contains(QByteArray(word));
}

void StartupProbe::printStep(const char* name) {
  static const bool withMemory = hasOption("memory");
  // The time before the memory: reading the size takes a while.
  const long long ms = ProcessStart::elapsedMSecs().value_or(-1);
  if (withMemory)
    std::printf("startup step=%s ms=%lld pss_kb=%lld\n", name, ms,
                proportionalSetSizeKiB().value_or(-1));
  else
    std::printf("startup step=%s ms=%lld\n", name, ms);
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
  const long long ms = ProcessStart::elapsedMSecs().value_or(-1);
  std::printf("startup_ms=%lld pss_kb=%lld\n", ms, proportionalSetSizeKiB().value_or(-1));
  std::fflush(stdout);
  if (!hasOption("stay")) QCoreApplication::quit();
}
