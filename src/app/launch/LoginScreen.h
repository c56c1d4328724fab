#pragma once

#include "account/LoginView.h"

#include <QPointer>
#include <QWidget>

class WindowControls;

// What the main window's frame shows at launch while nobody is signed in: the login view over
// the whole window and the window's control buttons. The signed-in program, once loaded, takes
// the login view over into its own view, so a sign-in under way carries on.
class LoginScreen : public QWidget {
  Q_OBJECT

 public:
  explicit LoginScreen(LoginView::Collaborators collaborators, QWidget* parent = nullptr);

  LoginView* loginView() const { return loginView_; }
  // Hands the login view to the caller, who reparents it.
  LoginView* takeLoginView();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeLayers();

  QPointer<LoginView> loginView_;
  WindowControls* windowControls_;
};
