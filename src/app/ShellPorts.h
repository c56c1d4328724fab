#pragma once

#include "core/Port.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

// What the app shell's launch, reopen, quit and link handling call in other areas: one port per
// answering area, bound by that area's wiring. Each null object does nothing, and the launch
// order test binds recorders in their place.

// Diagnostics: a startup milestone ("startup_begin", ...), crash capture of the last run, the
// main-thread watchdog and jank tracker, the permission snapshot after launch.
class ShellDiagnostics {
 public:
  virtual ~ShellDiagnostics() = default;
  virtual void markMilestone(const QString& milestone) = 0;
  virtual void installCrashCapture() = 0;
  virtual void startWatchdogs() = 0;
  virtual void recordStartupPermissionSnapshot() = 0;
};

class NoShellDiagnostics : public ShellDiagnostics {
 public:
  void markMilestone(const QString&) override {}
  void installCrashCapture() override {}
  void startWatchdogs() override {}
  void recordStartupPermissionSnapshot() override {}
};

// The agent's native action server and screenshot exchange, with the app's life.
class ShellAgentServers {
 public:
  virtual ~ShellAgentServers() = default;
  virtual void startScreenshotService() = 0;
  virtual void startNativeAPIServer() = 0;
  virtual void stopScreenshotService() = 0;
  virtual void stopNativeAPIServer() = 0;
};

class NoShellAgentServers : public ShellAgentServers {
 public:
  void startScreenshotService() override {}
  void startNativeAPIServer() override {}
  void stopScreenshotService() override {}
  void stopNativeAPIServer() override {}
};

// Projects: snapshots left by earlier runs (removed off the main thread), and the chat's new
// authorised folder (none: cleared), from any thread; the criteria runs and the folder watcher
// follow it.
class ShellProjects {
 public:
  virtual ~ShellProjects() = default;
  virtual void removeSnapshotOrphans() = 0;
  virtual void authorizedFolderChanged(const std::optional<QString>& folder) = 0;
};

class NoShellProjects : public ShellProjects {
 public:
  void removeSnapshotOrphans() override {}
  void authorizedFolderChanged(const std::optional<QString>&) override {}
};

// A service the launch starts once: the browser extension's link (with its native-messaging
// manifests), the persona services, the document inbox, system notifications' permission.
class ShellStart {
 public:
  virtual ~ShellStart() = default;
  virtual void start() = 0;
};

class NoShellStart : public ShellStart {
 public:
  void start() override {}
};

// The design service: pending results when the app becomes active.
class ShellDesign {
 public:
  virtual ~ShellDesign() = default;
  virtual void fetchPendingResults() = 0;
};

class NoShellDesign : public ShellDesign {
 public:
  void fetchPendingResults() override {}
};

// What reaches the app from outside: velto:// links that are not office links, text or files
// sent to it (those of the launch's own command line at once, those a second launch handed over
// after the user's yes), launch-time window snapshots requested by VELTO_SNAPSHOT, and the
// new-session command (no container, no expert).
class ShellArrivals {
 public:
  virtual ~ShellArrivals() = default;
  virtual void routeLink(const QUrl& link) = 0;
  virtual void ingest(const QString& text, const QStringList& files) = 0;
  virtual void ingestHandedOver(const QString& text, const QStringList& files) = 0;
  virtual void scheduleEnvironmentSnapshots(const QString& requests) = 0;
  virtual void createConversation() = 0;
};

class NoShellArrivals : public ShellArrivals {
 public:
  void routeLink(const QUrl&) override {}
  void ingest(const QString&, const QStringList&) override {}
  void ingestHandedOver(const QString&, const QStringList&) override {}
  void scheduleEnvironmentSnapshots(const QString&) override {}
  void createConversation() override {}
};

// The office workspace: a document in a standalone editor window, and its open panel
// (workspace flag false, standalone true); and every editor closed for a quit that asks
// nothing, `done` once they all have.
class ShellOfficeWorkspace {
 public:
  virtual ~ShellOfficeWorkspace() = default;
  virtual void openOfficeDocument(const QString& path) = 0;
  virtual void showOfficeOpenPanel() = 0;
  virtual void closeEditorsForQuit(std::function<void()> done) = 0;
};

class NoShellOfficeWorkspace : public ShellOfficeWorkspace {
 public:
  void openOfficeDocument(const QString&) override {}
  void showOfficeOpenPanel() override {}
  void closeEditorsForQuit(std::function<void()> done) override { done(); }
};

// The office editor: a file handed to the app; `done` gets the error text of a file that failed
// (empty when it opened).
class ShellFileOpening {
 public:
  virtual ~ShellFileOpening() = default;
  virtual void openFile(const QString& path, std::function<void(const QString& error)> done) = 0;
};

// No editor: every file fails with "文档编辑器还不可用".
class NoShellFileOpening : public ShellFileOpening {
 public:
  void openFile(const QString&, std::function<void(const QString& error)> done) override {
    if (done) done(QStringLiteral("文档编辑器还不可用"));
  }
};

// Mascot: takes the floating window, starts its animation, and stops it when the floating
// window is switched off.
class ShellMascot {
 public:
  virtual ~ShellMascot() = default;
  virtual void attach(QWidget* floatingWindow) = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
};

class NoShellMascot : public ShellMascot {
 public:
  void attach(QWidget*) override {}
  void start() override {}
  void stop() override {}
};

// The shell's ports, one per answering area; `AppServices::shellPorts()` holds the one set.
struct ShellPorts {
  Port<ShellDiagnostics, NoShellDiagnostics> diagnostics{"shell.diagnostics"};
  Port<ShellAgentServers, NoShellAgentServers> agentServers{"shell.agentServers"};
  Port<ShellProjects, NoShellProjects> projects{"shell.projects"};
  Port<ShellStart, NoShellStart> browserExtension{"shell.browserExtension"};
  // The persona services: the activation observer first, then the folder sync.
  Port<ShellStart, NoShellStart> personaNotices{"shell.personaNotices"};
  Port<ShellStart, NoShellStart> personaSync{"shell.personaSync"};
  Port<ShellStart, NoShellStart> cloudDocInbox{"shell.cloudDocInbox"};
  Port<ShellStart, NoShellStart> notificationPermission{"shell.notificationPermission"};
  Port<ShellDesign, NoShellDesign> design{"shell.design"};
  Port<ShellArrivals, NoShellArrivals> arrivals{"shell.arrivals"};
  Port<ShellOfficeWorkspace, NoShellOfficeWorkspace> officeWorkspace{"shell.officeWorkspace"};
  Port<ShellFileOpening, NoShellFileOpening> fileOpening{"shell.fileOpening"};
  Port<ShellMascot, NoShellMascot> mascot{"shell.mascot"};
};
