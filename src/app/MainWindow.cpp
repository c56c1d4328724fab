#include "app/MainWindow.h"

#include "app/AppServices.h"
#include "app/MainWindowView.h"
#include "platform/SettingsStore.h"

MainWindow::MainWindow(AppServices& services, UpdateCheckService& updater, bool sidePanelContainer,
                       QWidget* parent)
    : MainWindowFrame(services.settings(), parent) {
  setContent(new MainWindowView(services, updater, sidePanelContainer, this));
}

MainWindowView& MainWindow::view() const {
  return *static_cast<MainWindowView*>(content());
}
