#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class ComputerUseAuthView;
class ComputerUseGate;
class ComputerUseGrants;
class ComputerUseIndicator;
class ComputerUseLock;
class DesktopApplications;
class DesktopControl;
class DesktopLauncher;
class ScreenshotService;
class SettingsStore;
class QWidget;
struct ComputerUse;

// The app's computer use: the desktop, its applications, the lock, the grants, the gate with
// its indicator and the screenshot service, made once on the main thread. The dispatcher gets
// `context()`, which keeps all of it alive while an action runs.
class ComputerUseServices : public std::enable_shared_from_this<ComputerUseServices> {
 public:
  struct Options {
    QString lockPath;                // ComputerUseLock::defaultPath() when empty
    QString screenshotFolder;        // ScreenshotService::defaultFolder() when empty
    QStringList applicationFolders;  // DesktopApplications::defaultFolders() when empty
    bool indicator = true;
  };

  static std::shared_ptr<ComputerUseServices> make(SettingsStore& settings, DesktopControl& desktop,
                                                   DesktopLauncher& launcher, Options options);
  ~ComputerUseServices();

  std::shared_ptr<const ComputerUse> context();

  ComputerUseGrants& grants() const { return *grants_; }
  DesktopApplications& applications() const { return *applications_; }
  ScreenshotService& screenshots() const { return *screenshots_; }
  ComputerUseLock& lock() const { return *lock_; }
  // None when made without one.
  ComputerUseIndicator* indicator() const { return indicator_.get(); }

  // The grants view in a window of its own, which "关闭" closes.
  ComputerUseAuthView* makeGrantsView(QWidget* parent = nullptr);

 private:
  ComputerUseServices() = default;

  std::unique_ptr<ComputerUseLock> lock_;
  std::unique_ptr<ComputerUseGrants> grants_;
  std::shared_ptr<DesktopApplications> applications_;
  std::unique_ptr<ComputerUseIndicator> indicator_;
  std::unique_ptr<ComputerUseGate> gate_;
  std::unique_ptr<ScreenshotService> screenshots_;
  std::unique_ptr<ComputerUse> context_;
};
