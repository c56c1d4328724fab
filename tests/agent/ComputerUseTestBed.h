#pragma once

#include "AgentTestBed.h"
#include "agent/computer-use/DesktopApplication.h"
#include "agent/computer-use/DesktopLauncher.h"
#include "platform/DesktopControl.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QStringList>
#include <QThread>

#include <memory>
#include <mutex>

class ComputerUseServices;
class SettingsStore;

// A desktop that records the input it is sent ("move 10,20", "down left", "key+ Control_L")
// and shows the windows a test places.
class FakeDesktop : public DesktopControl {
 public:
  QString unavailable;
  std::optional<DesktopWindow> active;
  // Windows and where they are, bottom to top.
  QList<std::pair<QRect, DesktopWindow>> shown;
  QImage picture{64, 48, QImage::Format_RGB32};
  // Called at every input event (for looking at the lock while an action runs).
  std::function<void()> onInput;

  QStringList events() const;
  QList<quint64> activated() const;
  QThread* captureThread() const;

  QString unavailableReason() override { return unavailable; }
  bool movePointer(QPoint point) override;
  bool setButton(Button button, bool down) override;
  bool turnWheel(Wheel direction, int notches) override;
  bool setKey(const QString& keysym, bool down) override;
  std::optional<DesktopWindow> activeWindow() override { return active; }
  std::optional<DesktopWindow> windowAt(QPoint point) override;
  QList<DesktopWindow> windows() override;
  bool activate(quint64 windowId) override;
  QImage capture(QRect area) override;

 private:
  void record(const QString& event);
  mutable std::mutex mutex_;
  QStringList events_;
  QList<quint64> activated_;
  QThread* captureThread_ = nullptr;
};

class FakeLauncher : public DesktopLauncher {
 public:
  bool openAnswer = true;
  QString launchFailure;
  QStringList calls() const;

  bool open(const QString& path) override;
  bool reveal(const QString& path) override;
  QString launch(const DesktopApplication& app) override;

 private:
  mutable std::mutex mutex_;
  QStringList calls_;
};

// Computer use over a fake desktop and launcher, with its own grants store, lock file,
// application folder and screenshot folder in the test's HOME; actions run on a worker thread
// while the main thread serves their clipboard, screens and file opening.
class ComputerUseTestBed : public AgentTestBed {
 protected:
  ComputerUseTestBed();
  ~ComputerUseTestBed() override;

  // Makes the services (again, e.g. with the indicator) and hands them to the dispatcher.
  void makeServices(bool indicator = false);
  // Drives `desktop` (the real one) instead of the fake from now on.
  void useDesktop(DesktopControl& desktop);

  // Runs the action off the main thread and waits for its reply.
  QJsonObject act(const QString& action, const QJsonObject& arguments);

  // A desktop entry in the application folder.
  void writeEntry(const QString& id, const QString& body);
  DesktopApplication application(const QString& id);

  // A window of the application at `area` (also the active window when `active`).
  DesktopWindow placeWindow(quint64 id, const QString& windowClass, QRect area, bool active);
  void grant(const QString& id);

  QString lockPath() const { return base_ + QStringLiteral("/lock/computer-use.lock"); }
  QString applicationsFolder() const { return base_ + QStringLiteral("/applications"); }
  QString screenshotFolder() const { return base_ + QStringLiteral("/screenshots"); }

  FakeDesktop desktop_;
  FakeLauncher launcher_;
  std::unique_ptr<SettingsStore> settings_;
  std::shared_ptr<ComputerUseServices> services_;

 private:
  QString base_;
  DesktopControl* desktopInUse_ = &desktop_;
};
