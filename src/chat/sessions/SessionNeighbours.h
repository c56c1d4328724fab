#pragma once

#include "state/BubbleColor.h"
#include "state/H5PreviewInfo.h"
#include "state/ThirdPanel.h"

#include <QString>

#include <functional>
#include <optional>

// What the conversation service asks of the areas above it when the user switches, deletes or
// moves sessions and when the tenant or the user changes. Each neighbour binds its own port at
// start-up; until then the null object answers as the neighbour's absence implies.

// The app state: toasts, which project and expert are active, the centres, the forced skill, the
// third column and the H5 preview panel.
class SessionAppState {
 public:
  virtual ~SessionAppState() = default;
  virtual void showBubble(const QString& message, BubbleColor color, double seconds) = 0;
  virtual void setActiveScope(const std::optional<QString>& containerId,
                              const std::optional<QString>& agentId) = 0;
  // Closes the projects and experts centres and the to-do view.
  virtual void closeProjectsAndExperts() = 0;
  // Drops a forced skill unless it was handed to `sessionId`.
  virtual void dropForcedSkillUnlessFor(const QString& sessionId) = 0;
  // The third column (none: no app state, so nothing to restore) and setting it.
  virtual std::optional<ThirdPanel> thirdPanel() const = 0;
  virtual void setThirdPanel(const ThirdPanel& panel) = 0;
  virtual std::optional<H5PreviewInfo> h5PreviewPanel() const = 0;
  virtual void setH5PreviewPanel(const std::optional<H5PreviewInfo>& panel) = 0;
};

class NullSessionAppState final : public SessionAppState {
 public:
  void showBubble(const QString&, BubbleColor, double) override {}
  void setActiveScope(const std::optional<QString>&, const std::optional<QString>&) override {}
  void closeProjectsAndExperts() override {}
  void dropForcedSkillUnlessFor(const QString&) override {}
  std::optional<ThirdPanel> thirdPanel() const override { return std::nullopt; }
  void setThirdPanel(const ThirdPanel&) override {}
  std::optional<H5PreviewInfo> h5PreviewPanel() const override { return std::nullopt; }
  void setH5PreviewPanel(const std::optional<H5PreviewInfo>&) override {}
};

// The side panel's store; each call checks whether its container is on.
class SessionSidePanel {
 public:
  virtual ~SessionSidePanel() = default;
  virtual bool isEnabled() const = 0;
  // Follows the session's bound spreadsheet, then resyncs the web view pool.
  virtual void syncSpreadsheetTab(const QString& sessionId,
                                  const std::optional<QString>& excelFilePath) = 0;
  // Tidies the tabs of the session that became current.
  virtual void dropLiveDrafts(const QString& sessionId) = 0;
  // A tenant switch (to `bucket`) and a sign-out.
  virtual void tenantChanged(const QString& bucket) = 0;
  virtual void signedOut() = 0;
};

class NullSessionSidePanel final : public SessionSidePanel {
 public:
  bool isEnabled() const override { return false; }
  void syncSpreadsheetTab(const QString&, const std::optional<QString>&) override {}
  void dropLiveDrafts(const QString&) override {}
  void tenantChanged(const QString&) override {}
  void signedOut() override {}
};

// The H5 preview panel kept per session in each tenant's bucket.
class H5PanelCache {
 public:
  virtual ~H5PanelCache() = default;
  // Switches to the bucket (logging its count).
  virtual void switchBucket(const QString& bucket) = 0;
  virtual std::optional<H5PreviewInfo> panelFor(const QString& bucket,
                                                const QString& sessionId) = 0;
  // Remembers the session's panel (none: forgets it).
  virtual void remember(const QString& bucket, const QString& sessionId,
                        const std::optional<H5PreviewInfo>& panel) = 0;
  // Every tenant's cache, at sign-out.
  virtual void removeAll() = 0;
};

class NullH5PanelCache final : public H5PanelCache {
 public:
  void switchBucket(const QString&) override {}
  std::optional<H5PreviewInfo> panelFor(const QString&, const QString&) override {
    return std::nullopt;
  }
  void remember(const QString&, const QString&, const std::optional<H5PreviewInfo>&) override {}
  void removeAll() override {}
};

// The projects: a loaded project's folder, and reloading them for another tenant.
class SessionProjects {
 public:
  virtual ~SessionProjects() = default;
  virtual std::optional<QString> projectFolder(const QString& containerId) const = 0;
  virtual void reloadForTenantChange() = 0;
};

class NullSessionProjects final : public SessionProjects {
 public:
  std::optional<QString> projectFolder(const QString&) const override { return std::nullopt; }
  void reloadForTenantChange() override {}
};

// The office workspace's editors of a session.
class SessionOfficeEditors {
 public:
  virtual ~SessionOfficeEditors() = default;
  virtual bool hasOpenEditors(const QString& sessionId) const = 0;
  // Closes them, answering whether all closed.
  virtual void closeEditors(const QString& sessionId, std::function<void(bool allClosed)> done) = 0;
  // Forgets the session as a file's chat task.
  virtual void forgetFileTask(const QString& sessionId) = 0;
};

class NullSessionOfficeEditors final : public SessionOfficeEditors {
 public:
  bool hasOpenEditors(const QString&) const override { return false; }
  void closeEditors(const QString&, std::function<void(bool)> done) override { done(true); }
  void forgetFileTask(const QString&) override {}
};

// The user's answer before a folder the service named for a session is used on this computer.
class SessionFolderConsent {
 public:
  virtual ~SessionFolderConsent() = default;
  // Asks whether `folder` may be used; `answer` later, on the main thread (true: allowed).
  virtual void askToUse(const QString& folder, std::function<void(bool allowed)> answer) = 0;
};

class NullSessionFolderConsent final : public SessionFolderConsent {
 public:
  void askToUse(const QString&, std::function<void(bool)> answer) override { answer(false); }
};
