#pragma once

// Every neighbour the conversation service asks, as one recording fake: a test sets the answers
// it needs and leaves the rest, which then answer like the unbound neighbour. The service's
// notices call the matching member when it is set.
#include "chat/sessions/ConversationService.h"

#include "support/FakeNeighbourCalls.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class FakeSessionNeighbours final : public QObject {
 public:
  // The service's fake, made and bound on first use; it goes with the service.
  static FakeSessionNeighbours& of(ConversationService& service) {
    if (auto* found =
            service.findChild<FakeSessionNeighbours*>(QString(), Qt::FindDirectChildrenOnly))
      return *found;
    return *new FakeSessionNeighbours(service);
  }

  // ---- App state -----------------------------------------------------------------------------
  std::function<void(const QString&, BubbleColor, double)> showBubble;
  std::function<void(const std::optional<QString>&, const std::optional<QString>&)> setActiveScope;
  std::function<void()> closeProjectsAndExperts;
  std::function<void(const QString&)> dropForcedSkillUnlessFor;
  std::function<ThirdPanel()> thirdPanel;
  std::function<void(const ThirdPanel&)> setThirdPanel;
  std::function<std::optional<H5PreviewInfo>()> h5PreviewPanel;
  std::function<void(const std::optional<H5PreviewInfo>&)> setH5PreviewPanel;
  // ---- Side panel and H5 panel cache ---------------------------------------------------------
  std::function<bool()> sidePanelEnabled;
  std::function<void(const QString&, const std::optional<QString>&)> syncSessionSpreadsheetTab;
  std::function<void(const QString&)> dropLiveDrafts;
  std::function<void(const QString&)> sidePanelTenantChanged;
  std::function<void()> sidePanelSignedOut;
  std::function<void(const QString&)> switchH5PanelBucket;
  std::function<std::optional<H5PreviewInfo>(const QString&, const QString&)> h5PanelForSession;
  std::function<void(const QString&, const QString&, const std::optional<H5PreviewInfo>&)>
      rememberH5Panel;
  std::function<void()> removeAllH5Panels;
  // ---- Projects and office editors -----------------------------------------------------------
  std::function<std::optional<QString>(const QString&)> projectFolder;
  std::function<void()> resetProjects;
  std::function<bool(const QString&)> hasOpenOfficeEditors;
  std::function<void(const QString&, std::function<void(bool)>)> closeOfficeEditors;
  std::function<void(const QString&)> removeOfficeFileTask;
  // ---- Folder consent (unset: the question stays unanswered) ---------------------------------
  std::function<void(const QString&, std::function<void(bool)>)> askToUseFolder;
  // ---- Notices -------------------------------------------------------------------------------
  std::function<void(const std::optional<QString>&)> setAuthorizedFolder;
  std::function<void(const QString&)> requestCriteriaRun;

 private:
  struct AppState final : SessionAppState {
    explicit AppState(FakeSessionNeighbours& f) : f(f) {}
    FakeSessionNeighbours& f;
    void showBubble(const QString& message, BubbleColor color, double seconds) override {
      FakeNeighbourCalls::tell(f.showBubble, message, color, seconds);
    }
    void setActiveScope(const std::optional<QString>& container,
                        const std::optional<QString>& agent) override {
      FakeNeighbourCalls::tell(f.setActiveScope, container, agent);
    }
    void closeProjectsAndExperts() override { FakeNeighbourCalls::tell(f.closeProjectsAndExperts); }
    void dropForcedSkillUnlessFor(const QString& id) override {
      FakeNeighbourCalls::tell(f.dropForcedSkillUnlessFor, id);
    }
    std::optional<ThirdPanel> thirdPanel() const override {
      return f.thirdPanel ? std::optional(f.thirdPanel()) : std::nullopt;
    }
    void setThirdPanel(const ThirdPanel& panel) override {
      FakeNeighbourCalls::tell(f.setThirdPanel, panel);
    }
    std::optional<H5PreviewInfo> h5PreviewPanel() const override {
      return FakeNeighbourCalls::ask(f.h5PreviewPanel, std::optional<H5PreviewInfo>());
    }
    void setH5PreviewPanel(const std::optional<H5PreviewInfo>& panel) override {
      FakeNeighbourCalls::tell(f.setH5PreviewPanel, panel);
    }
  };
  struct Panels final : SessionSidePanel, H5PanelCache {
    explicit Panels(FakeSessionNeighbours& f) : f(f) {}
    FakeSessionNeighbours& f;
    bool isEnabled() const override { return FakeNeighbourCalls::ask(f.sidePanelEnabled, false); }
    void syncSpreadsheetTab(const QString& id, const std::optional<QString>& path) override {
      FakeNeighbourCalls::tell(f.syncSessionSpreadsheetTab, id, path);
    }
    void dropLiveDrafts(const QString& id) override {
      FakeNeighbourCalls::tell(f.dropLiveDrafts, id);
    }
    void tenantChanged(const QString& bucket) override {
      FakeNeighbourCalls::tell(f.sidePanelTenantChanged, bucket);
    }
    void signedOut() override { FakeNeighbourCalls::tell(f.sidePanelSignedOut); }
    void switchBucket(const QString& bucket) override {
      FakeNeighbourCalls::tell(f.switchH5PanelBucket, bucket);
    }
    std::optional<H5PreviewInfo> panelFor(const QString& bucket, const QString& id) override {
      return FakeNeighbourCalls::ask(f.h5PanelForSession, std::optional<H5PreviewInfo>(), bucket,
                                     id);
    }
    void remember(const QString& bucket, const QString& id,
                  const std::optional<H5PreviewInfo>& panel) override {
      FakeNeighbourCalls::tell(f.rememberH5Panel, bucket, id, panel);
    }
    void removeAll() override { FakeNeighbourCalls::tell(f.removeAllH5Panels); }
  };
  struct Rest final : SessionProjects, SessionOfficeEditors, SessionFolderConsent {
    explicit Rest(FakeSessionNeighbours& f) : f(f) {}
    FakeSessionNeighbours& f;
    std::optional<QString> projectFolder(const QString& id) const override {
      return FakeNeighbourCalls::ask(f.projectFolder, std::optional<QString>(), id);
    }
    void reloadForTenantChange() override { FakeNeighbourCalls::tell(f.resetProjects); }
    bool hasOpenEditors(const QString& id) const override {
      return FakeNeighbourCalls::ask(f.hasOpenOfficeEditors, false, id);
    }
    void closeEditors(const QString& id, std::function<void(bool)> done) override {
      if (!f.closeOfficeEditors) return;
      f.closeOfficeEditors(id, std::move(done));
    }
    void forgetFileTask(const QString& id) override {
      FakeNeighbourCalls::tell(f.removeOfficeFileTask, id);
    }
    void askToUse(const QString& folder, std::function<void(bool)> answer) override {
      if (f.askToUseFolder) f.askToUseFolder(folder, std::move(answer));
    }
  };

  explicit FakeSessionNeighbours(ConversationService& service) : QObject(&service) {
    auto panels = std::make_shared<Panels>(*this);
    auto rest = std::make_shared<Rest>(*this);
    service.appState().bind(std::make_shared<AppState>(*this));
    service.sidePanel().bind(panels);
    service.h5Panels().bind(panels);
    service.projects().bind(rest);
    service.officeEditors().bind(rest);
    service.folderConsent().bind(rest);
    QObject::connect(&service, &ConversationService::authorizedFolderChanged, this,
                     [this](const std::optional<QString>& folder) {
                       FakeNeighbourCalls::tell(setAuthorizedFolder, folder);
                     });
    QObject::connect(
        &service, &ConversationService::fileCopiedIntoFolder, this,
        [this](const QString& folder) { FakeNeighbourCalls::tell(requestCriteriaRun, folder); });
  }
};
