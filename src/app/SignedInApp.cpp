#include "app/SignedInApp.h"

#include "app/MainWindowView.h"
#include "app/launch/MainWindowFrame.h"
#include "app/launch/MainWindowManager.h"
#include "app/launch/StartupProbe.h"
#include "app/wiring/Web.h"
#include "app/wiring/Wiring.h"

#include <QApplication>

SignedInApp::SignedInApp(const Launch& launch) : services_(launch.login, launch.deployment) {
  StartupProbe::step("services_made");
  // The launch steps call into the hooks, so they are in place first.
  Wiring::wireAll(services_);
  StartupProbe::step("wiring");
  delegate_ = std::make_unique<AppDelegate>(services_, *qApp);
  delegate_->begin();
  StartupProbe::step("delegate_made");
  delegate_->willFinishLaunching();
  // The embedded sites follow the theme, which the launch made; the main window comes later.
  Wiring::wireWeb(services_);
  StartupProbe::step("web_engine_profile");
  Wiring::startWebPanels(services_);
  StartupProbe::step("web_panels_started");
  // The window the launch shows takes the three-pane view, with the login under way in it.
  MainWindowManager& windows = services_.windows();
  if (auto* frame = qobject_cast<MainWindowFrame*>(windows.mainWindow())) {
    MainWindowView::installIn(*frame, services_, services_.updates(),
                              services_.sidePanelContainer());
    windows.announceWindow();
  }
  delegate_->didFinishLaunching(launch.arguments, launch.snapshotRequests);
  StartupProbe::step("launch_finished");
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, delegate_.get(),
                   &AppDelegate::willTerminate);
}

SignedInApp::~SignedInApp() = default;

void SignedInApp::handOver(const QStringList& arguments, const QString& workingFolder) {
  delegate_->handOver(arguments, workingFolder);
}

void SignedInApp::endOnSignal() {
  delegate_->endOnSignal();
}
