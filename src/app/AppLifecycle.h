#pragma once

#include <QString>

class AppServices;
class QApplication;
class QElapsedTimer;

// The app's start-up once its services exist, and its quit sequence.
namespace AppLifecycle {

// While the app finishes launching, on the main thread, in this order: a new launch id, this
// launch's crash log, the logger's exception hook, the launch line, the app font, the theme
// manager, the undo reset of text views, the wiring of every area and the app state's start.
// The main window asks for the sign-in check once it shows.
void finishLaunching(AppServices& services, QApplication& application,
                     const QElapsedTimer& sinceProcessStart);

// This launch's crash log: "crash-<launch id>.log" in the "crashes" folder of the
// application-support folder.
QString crashLogPath(const QString& launchId);

// When the app is about to quit, on the main thread: the stores write out what the last turn
// changed, then the quit lines are logged and the log flushed (waiting at most 5 s). The only
// place that ends the services' work at quit; whatever else must be written out goes here.
void prepareToQuit(AppServices& services);

}  // namespace AppLifecycle
