#pragma once

#include "app/ShellPorts.h"

#include <functional>
#include <memory>
#include <optional>

// Recorders in the shell's ports, one per call, named like the calls. `bindTo` takes every
// port; a call a test leaves unset (or sets later) goes on to what the port held before, so a
// test sets only the calls it records.
struct FakeShellPorts {
  std::function<void(const QString& milestone)> markMilestone;
  std::function<void()> installCrashCapture;
  std::function<void()> startWatchdogs;
  std::function<void()> recordStartupPermissionSnapshot;
  std::function<void()> startScreenshotService;
  std::function<void()> startNativeAPIServer;
  std::function<void()> stopScreenshotService;
  std::function<void()> stopNativeAPIServer;
  std::function<void()> removeSnapshotOrphans;
  std::function<void(const std::optional<QString>& folder)> authorizedFolderChanged;
  std::function<void()> startBrowserBridge;
  std::function<void()> requestNotificationPermission;
  std::function<void()> startPersonaServices;
  std::function<void()> startCloudDocInbox;
  std::function<void()> fetchPendingDesignResults;
  std::function<void(const QString& requests)> scheduleEnvironmentSnapshots;
  std::function<void(const QString& path)> openOfficeDocument;
  std::function<void(const QString& path, std::function<void(const QString& error)>)> openFile;
  std::function<void()> createConversation;
  std::function<void()> showOfficeOpenPanel;
  std::function<void(std::function<void()> done)> closeEditorsForQuit;
  std::function<void(const QUrl& link)> routeLink;
  std::function<void(const QString& text, const QStringList& files)> ingest;
  std::function<void(const QString& text, const QStringList& files)> ingestHandedOver;
  std::function<void(QWidget* floatingWindow)> attachMascot;
  std::function<void()> startMascot;

  static void bindTo(const std::shared_ptr<FakeShellPorts>& fake, ShellPorts& hooks) {
    auto adapter = std::make_shared<Adapter>(fake);
    const auto take = [&adapter](auto& port, auto& before) {
      before = port.share();
      port.bind(adapter);
    };
    take(hooks.diagnostics, adapter->diagnosticsBefore);
    take(hooks.agentServers, adapter->agentServersBefore);
    take(hooks.projects, adapter->projectsBefore);
    take(hooks.design, adapter->designBefore);
    take(hooks.arrivals, adapter->arrivalsBefore);
    take(hooks.officeWorkspace, adapter->officeWorkspaceBefore);
    take(hooks.fileOpening, adapter->fileOpeningBefore);
    take(hooks.mascot, adapter->mascotBefore);
    const auto start = [&fake](Port<ShellStart, NoShellStart>& port,
                               std::function<void()> FakeShellPorts::*call, bool silent = false) {
      port.bind(std::make_shared<StartCall>(fake, call, port.share(), silent));
    };
    start(hooks.browserExtension, &FakeShellPorts::startBrowserBridge);
    start(hooks.notificationPermission, &FakeShellPorts::requestNotificationPermission);
    start(hooks.personaNotices, &FakeShellPorts::startPersonaServices);
    // One recorded start stands for both persona services.
    start(hooks.personaSync, &FakeShellPorts::startPersonaServices, true);
    start(hooks.cloudDocInbox, &FakeShellPorts::startCloudDocInbox);
  }

 private:
  struct Adapter : ShellDiagnostics,
                   ShellAgentServers,
                   ShellProjects,
                   ShellDesign,
                   ShellArrivals,
                   ShellOfficeWorkspace,
                   ShellFileOpening,
                   ShellMascot {
    explicit Adapter(std::shared_ptr<FakeShellPorts> fake) : fake(std::move(fake)) {}
    void markMilestone(const QString& milestone) override {
      fake->markMilestone ? fake->markMilestone(milestone)
                          : diagnosticsBefore->markMilestone(milestone);
    }
    void installCrashCapture() override {
      fake->installCrashCapture ? fake->installCrashCapture()
                                : diagnosticsBefore->installCrashCapture();
    }
    void startWatchdogs() override {
      fake->startWatchdogs ? fake->startWatchdogs() : diagnosticsBefore->startWatchdogs();
    }
    void recordStartupPermissionSnapshot() override {
      fake->recordStartupPermissionSnapshot ? fake->recordStartupPermissionSnapshot()
                                            : diagnosticsBefore->recordStartupPermissionSnapshot();
    }
    void startScreenshotService() override {
      fake->startScreenshotService ? fake->startScreenshotService()
                                   : agentServersBefore->startScreenshotService();
    }
    void startNativeAPIServer() override {
      fake->startNativeAPIServer ? fake->startNativeAPIServer()
                                 : agentServersBefore->startNativeAPIServer();
    }
    void stopScreenshotService() override {
      fake->stopScreenshotService ? fake->stopScreenshotService()
                                  : agentServersBefore->stopScreenshotService();
    }
    void stopNativeAPIServer() override {
      fake->stopNativeAPIServer ? fake->stopNativeAPIServer()
                                : agentServersBefore->stopNativeAPIServer();
    }
    void removeSnapshotOrphans() override {
      fake->removeSnapshotOrphans ? fake->removeSnapshotOrphans()
                                  : projectsBefore->removeSnapshotOrphans();
    }
    void authorizedFolderChanged(const std::optional<QString>& folder) override {
      fake->authorizedFolderChanged ? fake->authorizedFolderChanged(folder)
                                    : projectsBefore->authorizedFolderChanged(folder);
    }
    void fetchPendingResults() override {
      fake->fetchPendingDesignResults ? fake->fetchPendingDesignResults()
                                      : designBefore->fetchPendingResults();
    }
    void routeLink(const QUrl& link) override {
      fake->routeLink ? fake->routeLink(link) : arrivalsBefore->routeLink(link);
    }
    void ingest(const QString& text, const QStringList& files) override {
      fake->ingest ? fake->ingest(text, files) : arrivalsBefore->ingest(text, files);
    }
    void ingestHandedOver(const QString& text, const QStringList& files) override {
      fake->ingestHandedOver ? fake->ingestHandedOver(text, files)
                             : arrivalsBefore->ingestHandedOver(text, files);
    }
    void scheduleEnvironmentSnapshots(const QString& requests) override {
      fake->scheduleEnvironmentSnapshots ? fake->scheduleEnvironmentSnapshots(requests)
                                         : arrivalsBefore->scheduleEnvironmentSnapshots(requests);
    }
    void createConversation() override {
      fake->createConversation ? fake->createConversation() : arrivalsBefore->createConversation();
    }
    void openOfficeDocument(const QString& path) override {
      fake->openOfficeDocument ? fake->openOfficeDocument(path)
                               : officeWorkspaceBefore->openOfficeDocument(path);
    }
    void showOfficeOpenPanel() override {
      fake->showOfficeOpenPanel ? fake->showOfficeOpenPanel()
                                : officeWorkspaceBefore->showOfficeOpenPanel();
    }
    void closeEditorsForQuit(std::function<void()> done) override {
      fake->closeEditorsForQuit ? fake->closeEditorsForQuit(std::move(done))
                                : officeWorkspaceBefore->closeEditorsForQuit(std::move(done));
    }
    void openFile(const QString& path, std::function<void(const QString& error)> done) override {
      fake->openFile ? fake->openFile(path, std::move(done))
                     : fileOpeningBefore->openFile(path, std::move(done));
    }
    void attach(QWidget* window) override {
      fake->attachMascot ? fake->attachMascot(window) : mascotBefore->attach(window);
    }
    void start() override { fake->startMascot ? fake->startMascot() : mascotBefore->start(); }
    void stop() override { mascotBefore->stop(); }

    std::shared_ptr<ShellDiagnostics> diagnosticsBefore;
    std::shared_ptr<ShellAgentServers> agentServersBefore;
    std::shared_ptr<ShellProjects> projectsBefore;
    std::shared_ptr<ShellDesign> designBefore;
    std::shared_ptr<ShellArrivals> arrivalsBefore;
    std::shared_ptr<ShellOfficeWorkspace> officeWorkspaceBefore;
    std::shared_ptr<ShellFileOpening> fileOpeningBefore;
    std::shared_ptr<ShellMascot> mascotBefore;
    std::shared_ptr<FakeShellPorts> fake;
  };

  // A start port: the recorder when set (silent: nothing), else what the port held before.
  struct StartCall : ShellStart {
    StartCall(std::shared_ptr<FakeShellPorts> fake, std::function<void()> FakeShellPorts::*call,
              std::shared_ptr<ShellStart> before, bool silent)
        : fake(std::move(fake)), call(call), before(std::move(before)), silent(silent) {}
    void start() override {
      const std::function<void()>& recorder = (*fake).*call;
      if (!recorder)
        before->start();
      else if (!silent)
        recorder();
    }
    std::shared_ptr<FakeShellPorts> fake;
    std::function<void()> FakeShellPorts::*call;
    std::shared_ptr<ShellStart> before;
    bool silent;
  };
};
