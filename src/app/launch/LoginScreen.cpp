#include "app/launch/LoginScreen.h"

#include "app/launch/MainWindowFrame.h"
#include "ui/WindowControls.h"

LoginScreen::LoginScreen(LoginView::Collaborators collaborators, QWidget* parent)
    : QWidget(parent),
      // Every new login view opens on the Feishu tab.
      loginView_(new LoginView(std::move(collaborators), LoginView::LoginTab::feishu, this)),
      windowControls_(new WindowControls(this)) {
  setObjectName(QStringLiteral("LoginScreen"));
  connect(windowControls_, &WindowControls::layoutChanged, this, &LoginScreen::placeLayers);
  placeLayers();
}

LoginView* LoginScreen::takeLoginView() {
  LoginView* view = loginView_;
  loginView_ = nullptr;
  return view;
}

void LoginScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeLayers();
}

void LoginScreen::placeLayers() {
  // As the main window's view places them: the buttons in the title strip on the desktop's side.
  constexpr int margin = 8;
  if (loginView_) loginView_->setGeometry(rect());
  const bool right = windowControls_->buttonLayout().side == WindowControls::Side::right;
  windowControls_->adjustSize();
  windowControls_->move(right ? width() - windowControls_->width() - margin : margin,
                        (MainWindowFrame::dragStripHeight - windowControls_->height()) / 2);
  windowControls_->raise();
}
