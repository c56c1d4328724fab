#pragma once

#include "account/LoginView.h"

#include <QObject>
#include <QPointer>

class AppServices;
class QMainWindow;
class TenantPickerPresenter;

// The main window's content until the app shell lands: the login window while the app is
// signed out, an empty content otherwise. On coming on screen signed in, and when the app
// turns signed in, it runs the tenant picker's check.
class MainWindowFrame : public QObject {
  Q_OBJECT

 public:
  MainWindowFrame(AppServices& services, QMainWindow& window);
  ~MainWindowFrame() override;

  LoginView* loginView() const { return loginView_; }
  TenantPickerPresenter& tenantPicker() const { return *tenantPicker_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showContent();

  AppServices& services_;
  QMainWindow& window_;
  TenantPickerPresenter* tenantPicker_;
  QPointer<LoginView> loginView_;
};
