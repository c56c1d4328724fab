#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>

class AppMenuCommands;
class AppServices;
class FloatingWindow;
class QApplication;

// The app's answers to its life events, in the order the platform delivers them: the first
// services queued at construction, the two launch phases, the floating window's one-time
// set-up, reopening, quitting (deferred while office editors are open, or on a termination
// signal without a question), files and links handed to the app, and the orderly shutdown. It
// keeps no state of its own beyond the floating window and the menu commands; every step calls
// the service it names. Main thread.
class AppDelegate : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds permissionSnapshotDelay{1000};
  static constexpr std::chrono::milliseconds mascotStartDelay{300};

  // `quitApplication` ends the event loop: by default the windows are closed as a quit closes
  // them, and the loop is left even where one of them refused.
  AppDelegate(AppServices& services, QApplication& application,
              std::function<void()> quitApplication = {}, QObject* parent = nullptr);
  ~AppDelegate() override;

  // Queues the first services on the main thread and the clean-up of old project snapshots
  // on a worker; they run before anything the launch phases queue.
  void begin();
  // Before the windows: the launch steps of AppLifecycle::finishLaunching.
  void willFinishLaunching();
  // After: the office document of "--open-office", the main window, notifications, personas,
  // the document inbox, the floating window and the launch snapshots of `snapshotRequests`.
  void didFinishLaunching(const QStringList& arguments, const QString& snapshotRequests);
  // The floating window's set-up, once per process; a second call only logs.
  void configureFloatingWindow();
  // A reopen of the app (a second launch without arguments): the floating window to the
  // front when it is switched on, else the main window.
  void reopen();
  // Quits now, or once every office editor closed; an editor that refuses cancels the quit.
  void requestQuit();
  // A termination signal's quit: the same end, with nothing asked and nothing refused. Every
  // office editor closes keeping its unsaved typing as its draft, each page waited for a
  // bounded time (one whose process is gone, not at all), then the app quits. Once.
  void endOnSignal();
  // Opens each file in turn in the office workspace; a failure shows a warning toast and the
  // next file follows. `done` runs after the last (at once for none).
  void openFiles(const QStringList& paths, std::function<void()> done = {});
  // A link for the app: an office link opens its document, any other goes to the router.
  void handleLink(const QString& link);
  // What a second launch handed over: its arguments and its working folder.
  void handOver(const QStringList& arguments, const QString& workingFolder);
  // The shutdown, when the application is about to quit.
  void willTerminate();

  AppMenuCommands& commands() const { return *commands_; }
  FloatingWindow* floatingWindow() const;
  // Whether the desktop shows tray icons (a StatusNotifier host); asked when a window goes.
  // Without a tray, closing or hiding the last window on screen quits the app.
  void setTrayAvailable(std::function<bool()> available) { trayAvailable_ = std::move(available); }

 Q_SIGNALS:
  // An office editor refused to close, so the app keeps running.
  void quitCancelled();

 private:
  // The floating window, whose dropped files become a new chat.
  FloatingWindow* makeFloatingWindow();
  bool eventFilter(QObject* watched, QEvent* event) override;
  // After the main window closed, or a window that outlived it closed or hid: with no tray
  // and no other window left, nothing on screen would bring the app back, so it quits. The
  // windows still showing are watched, so that the last of them to go runs this again.
  void afterWindowGone();

  AppServices& services_;
  QApplication& application_;
  std::function<void()> quitApplication_;
  AppMenuCommands* commands_;
  QPointer<FloatingWindow> floating_;
  bool quitPending_ = false;
  bool endingOnSignal_ = false;
  std::function<bool()> trayAvailable_;
  // The windows left on screen when the main window went, each watched for its own close.
  QList<QPointer<QObject>> survivors_;
  bool goneCheckDue_ = false;
  // The app has one delegate, so this is the process's record of the set-up.
  bool floatingConfigured_ = false;
};
