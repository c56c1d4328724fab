#include "app/launch/SignedInStage.h"

#include "app/launch/StartupProbe.h"
#include "core/AppLogger.h"

#include <QCoreApplication>

#include <cstdio>

SignedInStage::SignedInStage(SignedInProgram::Launch launch, QString modulePath, QObject* parent)
    : QObject(parent), launch_(std::move(launch)), library_(modulePath) {}

SignedInStage::~SignedInStage() {
  program_.reset();
  // The module stays mapped: objects it made (the application's event filters, the web engine's
  // threads) may outlive the program until the process ends.
}

QString SignedInStage::defaultModulePath() {
  return QCoreApplication::applicationDirPath() + QLatin1Char('/') +
         QLatin1String(signedInProgramModule);
}

void SignedInStage::enterSoon() {
  if (program_ || pending_ || failedOnce_) return;
  pending_ = true;
  // On the next turn, so the input that asked for it is handled first. The module loads on this
  // thread: the libraries it brings run their set-up as they load, and the web engine's expects
  // the application's thread.
  QMetaObject::invokeMethod(
      this,
      [this] {
        pending_ = false;
        enter();
      },
      Qt::QueuedConnection);
}

bool SignedInStage::enter() {
  // A call made while the program is being made (from an event it handles) waits for it.
  if (program_ || entering_) return program_ != nullptr;
  if (failedOnce_) return false;
  if (!library_.isLoaded() && !library_.load())
    return fail(QStringLiteral("程序模块无法加载：") + library_.errorString());
  StartupProbe::step("signed_in_module_loaded");
  const auto enterProgram =
      reinterpret_cast<EnterSignedInProgram>(library_.resolve(enterSignedInProgramSymbol));
  if (!enterProgram) return fail(QStringLiteral("程序模块缺少入口：") + library_.fileName());
  entering_ = true;
  program_.reset(enterProgram(launch_));
  entering_ = false;
  StartupProbe::step("signed_in_program_started");
  return true;
}

bool SignedInStage::fail(const QString& reason) {
  failedOnce_ = true;
  AppLogger::shared().log(QStringLiteral("App"), reason, AppLogger::Level::error);
  std::fprintf(stderr, "Velto: %s\n", qPrintable(reason));
  Q_EMIT failed(reason);
  return false;
}
