#include "app/MainWindowFrame.h"

#include "account/FeishuQRLoginManager.h"
#include "account/LoginView.h"
#include "account/TenantPickerPresenter.h"
#include "app/AppServices.h"
#include "platform/Clock.h"
#include "state/AppState.h"

#include <QEvent>
#include <QMainWindow>

MainWindowFrame::MainWindowFrame(AppServices& services, QMainWindow& window)
    : QObject(nullptr),
      services_(services),
      window_(window),
      tenantPicker_(new TenantPickerPresenter(services.state(), services.client(),
                                              services.config(), services.settings(),
                                              services.theme(), &window, this)) {
  window_.installEventFilter(this);
  connect(&services_.state(), &AppState::isAuthenticatedChanged, this,
          &MainWindowFrame::showContent);
  showContent();
}

MainWindowFrame::~MainWindowFrame() = default;

bool MainWindowFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Show && services_.state().isAuthenticated())
    tenantPicker_->maybeShowTenantPicker();
  return QObject::eventFilter(watched, event);
}

void MainWindowFrame::showContent() {
  if (!services_.state().isAuthenticated()) {
    if (loginView_) return;
    // Every new login window opens on the Feishu tab.
    loginView_ = new LoginView({services_.state(), services_.config(), services_.keychain(),
                                services_.client(), services_.qrLogin(), Clock::system()},
                               LoginView::LoginTab::feishu);
    window_.setCentralWidget(loginView_);
    return;
  }
  auto* content = new QWidget();
  content->setObjectName(QStringLiteral("main-content"));
  window_.setCentralWidget(content);
  tenantPicker_->maybeShowTenantPicker();
}
