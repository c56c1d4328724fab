#pragma once

#include <QString>

class AppServices;
class QApplication;

// The app's launch steps once its services exist and are wired, and its quit sequence.
namespace AppLifecycle {

// While the app finishes launching, on the main thread, in this order: a new launch id, the
// "startup_begin" milestone, crash capture of the last run and this launch's crash log, the
// logger's exception hook, the launch line, the undo reset of text views, the app font, the
// theme manager, the "startup_theme_applied" milestone, the handler of uncaught exceptions,
// the watchdogs, the browser bridge, and the app state's start.
void finishLaunching(AppServices& services, QApplication& application);

// The build id as the launch line gives it: "unknown" when it is empty or an unexpanded
// build variable (starting with "$").
QString buildSHAForLog(const QString& buildSHA);

// When the app is about to quit, on the main thread: the stores write out what the last turn
// changed, the quit lines are logged and the log flushed (waiting at most 5 s), then the
// screenshot exchange, the local action server and the task polling stop, in that order. The
// only place that ends the services' work at quit; whatever else must be written out goes here.
void prepareToQuit(AppServices& services);

}  // namespace AppLifecycle
