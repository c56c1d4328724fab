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
  if (loginView_) loginView_->setGeometry(rect());
  MainWindowFrame::placeWindowControls(*windowControls_, width());
}
