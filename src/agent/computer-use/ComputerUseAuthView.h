#pragma once

#include "agent/computer-use/DesktopApplication.h"

#include <QList>
#include <QWidget>

#include <memory>

class ComputerUseGrants;
class DesktopApplications;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;

// Where the user grants applications for computer use: the installed applications, each with
// a switch, a search field, "全部允许" (terminal emulators left out) and "清除全部". Every
// choice goes into the grants at once; nothing is granted until the user grants it.
class ComputerUseAuthView : public QWidget {
  Q_OBJECT

 public:
  // The scan runs on a worker, which shares the applications so that they outlive it.
  ComputerUseAuthView(ComputerUseGrants& grants, std::shared_ptr<DesktopApplications> applications,
                      QWidget* parent = nullptr);

  // Reads the installed applications again (off the main thread); the list shows when done.
  void loadInstalledApps();
  bool isLoading() const { return loading_; }

  QList<DesktopApplication> installedApps() const { return installedApps_; }
  // The applications the search shows, in the list's order.
  QList<DesktopApplication> filteredApps() const;
  void setSearchText(const QString& text);
  int authorizedCount() const;
  QString countText() const;

  bool isGranted(const DesktopApplication& app) const;
  void setGranted(const DesktopApplication& app, bool granted);
  void grantAll();
  void clearAll();

 Q_SIGNALS:
  // "关闭".
  void closeRequested();
  // The list of installed applications arrived.
  void loaded();
  // The window closed, by "关闭" or by the window manager.
  void closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void showApps(QList<DesktopApplication> apps);
  void rebuildList();
  void refreshChecks();

  ComputerUseGrants& grants_;
  std::shared_ptr<DesktopApplications> applications_;
  QList<DesktopApplication> installedApps_;
  bool loading_ = false;
  bool updatingChecks_ = false;
  int loadGeneration_ = 0;
  QLineEdit* search_;
  QStackedWidget* body_;
  QListWidget* list_;
  QLabel* count_;
};
