#pragma once

#include "core/AppLogger.h"

#include <QString>

#include <functional>

class AppServices;
class QSize;
class QWidget;

// The app shell's wiring: the log upload, the app state, the account, the diagnostics, the
// settings, the sidebar and the tool windows.
namespace Wiring {

// The log upload's base URL, device id, token check and common headers.
void wireLogUpload(AppServices& services);

// Those four reads, for whatever else posts to the service below the client (error reports);
// each is safe on any thread.
AppLogger::UploadEnvironment serviceEnvironment(AppServices& services);

// The app state's tenant-reset registrations of the areas that exist, the logger's
// union-id provider and the client's re-authorisation handler.
void wireAppState(AppServices& services);

// The Feishu authorisation behind the app state's authorization port.
void wireAccount(AppServices& services);

// The app's one tool window called `name`: brought forward when it stands, else made by `make`,
// sized, centred on the primary screen and shown.
QWidget* showToolWindow(const QString& name, QSize size, const std::function<QWidget*()>& make);

// The app shell: the app state's activation of the app onto the window manager.
void wireShell(AppServices& services);

// Diagnostics: the startup milestones, crash capture (the
// crash logs of earlier launches, the system's crash reports, this launch's log and signal
// handlers) and the hang watchdog with the jank statistics, as the shell's launch hooks.
void wireDiagnostics(AppServices& services);

// The web settings page's bridge: its page channel bound to the settings site's host; a sign-out
// or a team switch invalidates its page at once.
void wireSettings(AppServices& services);

// What the main window shows while the settings are open: the web settings page with its
// native fallback, or the native settings alone where the process has no web hosts.
QWidget* makeSettingsView(AppServices& services);

// The native settings view with the tabs this build has.
QWidget* makePreferencesView(AppServices& services);

// The sidebar: its hooks onto the update service, images and the file manager, and its
// experts' reload at a tenant switch.
void wireSidebar(AppServices& services);

// The main window's sidebar pane in its form; a new one for each placement.
QWidget* makeSidebarView(AppServices& services, bool compact, bool hasPin);

// The projects or experts centre's list ("ProjectsCenterView", "ExpertsCenterView"), or none
// for another view.
QWidget* makeSidebarCentreView(AppServices& services, const QString& viewName);

// The UI kit's toasts (the image export's failure bubble) onto the app state's bubble.
void wireUIKit(AppServices& services);

}  // namespace Wiring
