#include "app/launch/MainWindowManager.h"

#include "core/AppLogger.h"
#include "platform/SharedInstance.h"

#include <QPointer>
#include <QWidget>

MainWindowManager::MainWindowManager(WindowFactory makeWindow, QObject* parent)
    : QObject(parent), makeWindow_(std::move(makeWindow)) {}

MainWindowManager::~MainWindowManager() {
  discardWindow();
}

void MainWindowManager::announceWindow() {
  if (mainWindow_) Q_EMIT windowCreated(mainWindow_);
}

void MainWindowManager::discardWindow() {
  delete mainWindow_.data();
}

void MainWindowManager::openMainWindow() {
  VELTO_EXPECT_MAIN_THREAD();
  AppLogger::shared().log(QStringLiteral("MenuBar"), QStringLiteral("打开三栏主界面"));
  if (!mainWindow_) {
    if (!makeWindow_) return;
    QWidget* window = makeWindow_();
    adoptWindow(window);
    Q_EMIT windowCreated(window);
  }
  if (mainWindow_->isMinimized())
    mainWindow_->showNormal();
  else
    mainWindow_->show();
  activateApp();
}

void MainWindowManager::activateApp() {
  VELTO_EXPECT_MAIN_THREAD();
  if (!mainWindow_ || !mainWindow_->isVisible()) return;
  mainWindow_->raise();
  mainWindow_->activateWindow();
}

void MainWindowManager::adoptWindow(QWidget* window) {
  mainWindow_ = window;
  QMetaObject::invokeMethod(
      this, [this] { setIsOpen(true); }, Qt::QueuedConnection);
}

MainWindowManager& MainWindowManager::shared() {
  return SharedInstance<MainWindowManager>::installed("MainWindowManager");
}
