#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

// What the app shell's launch, reopen, quit and link handling call in areas that are not
// built yet (the local action server, the screenshot exchange, diagnostics, the browser
// bridge, notifications, personas, the document inbox, the office workspace, the link router,
// ingestion, the mascot). Each is wired in src/app when its area lands; an empty one does
// nothing, and the launch order test fills them all with recorders.
struct ShellHooks {
  // Diagnostics: a startup milestone ("startup_begin", ...), crash capture of the last run,
  // the main-thread watchdog and jank tracker, the permission snapshot after launch.
  std::function<void(const QString& milestone)> markMilestone;
  std::function<void()> installCrashCapture;
  std::function<void()> startWatchdogs;
  std::function<void()> recordStartupPermissionSnapshot;
  // Native action server and screenshot exchange.
  std::function<void()> startScreenshotService;
  std::function<void()> startNativeAPIServer;
  std::function<void()> stopScreenshotService;
  std::function<void()> stopNativeAPIServer;
  // Project snapshots left by earlier runs; runs off the main thread.
  std::function<void()> removeSnapshotOrphans;
  // Projects: the chat's new authorised folder (none: cleared), from any thread; the criteria
  // runs and the folder watcher follow it.
  std::function<void(const std::optional<QString>& folder)> authorizedFolderChanged;
  // Browser extension bridge (with its native-messaging manifests).
  std::function<void()> startBrowserBridge;
  // System notifications: asks for alerts, badges and sounds.
  std::function<void()> requestNotificationPermission;
  // Personas (activation observer, then folder sync) and the document inbox.
  std::function<void()> startPersonaServices;
  std::function<void()> startCloudDocInbox;
  // Design service: pending results when the app becomes active.
  std::function<void()> fetchPendingDesignResults;
  // Launch-time window snapshots requested by VELTO_SNAPSHOT.
  std::function<void(const QString& requests)> scheduleEnvironmentSnapshots;
  // Office workspace: a document in a standalone editor window; files handed to the app,
  // whose completion gives the error text of a file that failed (empty when it opened).
  std::function<void(const QString& path)> openOfficeDocument;
  std::function<void(const QString& path, std::function<void(const QString& error)>)> openFile;
  // Conversations: a new session with no container and no expert.
  std::function<void()> createConversation;
  // Office workspace's open panel (workspace flag false, standalone true).
  std::function<void()> showOfficeOpenPanel;
  // Link router: every velto:// link that is not an office link.
  std::function<void(const QUrl& link)> routeLink;
  // Ingestion: text or files sent to the app from outside (source "services"): those of the
  // launch's own command line at once, those a second launch handed over after the user's yes.
  std::function<void(const QString& text, const QStringList& files)> ingest;
  std::function<void(const QString& text, const QStringList& files)> ingestHandedOver;
  // Mascot: takes the floating window, and starts its animation.
  std::function<void(QWidget* floatingWindow)> attachMascot;
  std::function<void()> startMascot;
};
