#include "agent/computer-use/ComputerUseServices.h"

#include "agent/computer-use/ComputerUse.h"
#include "agent/computer-use/ComputerUseAuthView.h"
#include "agent/computer-use/ComputerUseGate.h"
#include "agent/computer-use/ComputerUseGrants.h"
#include "agent/computer-use/ComputerUseIndicator.h"
#include "agent/computer-use/ComputerUseLock.h"
#include "agent/computer-use/DesktopApplications.h"
#include "agent/computer-use/ScreenshotService.h"

#include <QPointer>

std::shared_ptr<ComputerUseServices> ComputerUseServices::make(SettingsStore& settings,
                                                               DesktopControl& desktop,
                                                               DesktopLauncher& launcher,
                                                               Options options) {
  std::shared_ptr<ComputerUseServices> services(new ComputerUseServices);
  services->lock_ = std::make_unique<ComputerUseLock>(
      options.lockPath.isEmpty() ? ComputerUseLock::defaultPath() : options.lockPath);
  services->grants_ = std::make_unique<ComputerUseGrants>(settings);
  services->applications_ = std::make_shared<DesktopApplications>(
      options.applicationFolders.isEmpty() ? DesktopApplications::defaultFolders()
                                           : options.applicationFolders);
  std::function<void(bool)> operating;
  if (options.indicator) {
    services->indicator_ = std::make_unique<ComputerUseIndicator>();
    QPointer<ComputerUseIndicator> indicator(services->indicator_.get());
    operating = [indicator](bool on) {
      if (indicator) indicator->setOperating(on);
    };
  }
  services->gate_ = std::make_unique<ComputerUseGate>(*services->lock_, *services->grants_,
                                                      *services->applications_, operating);
  services->screenshots_ = std::make_unique<ScreenshotService>(
      desktop, options.screenshotFolder.isEmpty() ? ScreenshotService::defaultFolder()
                                                  : options.screenshotFolder);
  services->context_ = std::make_unique<ComputerUse>(ComputerUse{
      .desktop = desktop,
      .applications = *services->applications_,
      .gate = *services->gate_,
      .screenshots = *services->screenshots_,
      .launcher = launcher,
  });
  return services;
}

ComputerUseServices::~ComputerUseServices() = default;

std::shared_ptr<const ComputerUse> ComputerUseServices::context() {
  return std::shared_ptr<const ComputerUse>(shared_from_this(), context_.get());
}

ComputerUseAuthView* ComputerUseServices::makeGrantsView(QWidget* parent) {
  auto* view = new ComputerUseAuthView(*grants_, applications_, parent);
  view->setWindowFlag(Qt::Dialog);
  view->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(view, &ComputerUseAuthView::closeRequested, view, &QWidget::close);
  // The view edits the grants: it goes with them.
  QObject::connect(grants_.get(), &QObject::destroyed, view, [view] { delete view; });
  return view;
}
