#pragma once

// Every neighbour the chat engine asks, as one recording fake: a test sets the answers it needs
// and leaves the rest, which then answer like the unbound neighbour. The engine's notices call
// the matching member when it is set.
#include "api/ParamPanelPush.h"
#include "chat/engine/ChatEngine.h"

#include "support/FakeNeighbourCalls.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class FakeEngineNeighbours final {
 public:
  // The engine's fake, made and bound on first use; it goes with the engine.
  static FakeEngineNeighbours& of(WebSocketChatService& engine) {
    const QString name = QStringLiteral("FakeEngineNeighbours");
    if (auto* found = engine.findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
      return *static_cast<Holder*>(found)->fake;
    auto* holder = new Holder(&engine);
    holder->setObjectName(name);
    holder->fake = std::shared_ptr<FakeEngineNeighbours>(new FakeEngineNeighbours);
    holder->fake->bindTo(engine, *holder, holder->fake);
    return *holder->fake;
  }

  // ---- Sessions ------------------------------------------------------------------------------
  std::function<std::optional<QString>(const QString&)> conversationContainerId;
  std::function<std::optional<LocalSessionBinding>(const QString&)> localSessionBinding;
  std::function<std::optional<SessionFolderEntry>(const QString&)> seededSessionFolder;
  std::function<std::optional<QString>(const QString&)> projectFolder;
  // Unset: every folder counts as bound on this computer.
  std::function<std::optional<QString>(const QString&)> folderRefusal;
  std::function<qsizetype()> sessionFolderEntryCount;
  std::function<qsizetype()> conversationCount;
  std::function<QString(const QString&)> modelForSession;
  std::function<void(const QString&)> clearSessionModel;
  std::function<void(const QString&, const QString&)> refreshTitleIfUntitled;
  std::function<void()> reloadCurrentMessages;
  std::function<void(const QString&, int)> reloadCurrentMessagesUntilLanded;
  // ---- Snapshots -----------------------------------------------------------------------------
  std::function<std::optional<ProjectSnapshotHandle>(const QString&)> takeProjectSnapshot;
  std::function<QList<ProjectFileChange>(const ProjectSnapshotHandle&)> projectSnapshotChanges;
  std::function<void(const ProjectSnapshotHandle&)> discardProjectSnapshot;
  std::function<void(const ProjectSnapshotHandle&)> discardProjectSnapshotInBackground;
  std::function<std::optional<QString>(const QString& folder)> folderStableContext;
  // ---- App state -----------------------------------------------------------------------------
  std::function<bool()> isSignedIn;
  std::function<void(const QString&, std::chrono::milliseconds)> showTimedWarning;
  std::function<void(const QString&, std::chrono::milliseconds)> showTimedNotice;
  std::function<void(const std::optional<H5PreviewInfo>&)> setH5PreviewPanel;
  std::function<bool(const QString&)> hasChatDraft;
  std::function<void(const QString&, const QString&)> saveChatDraft;
  std::function<void(const QString&, const QString&, const QString&, const QList<MessageImage>&)>
      addOfficeDraftRecovery;
  std::function<void()> fetchTodayUsage;
  std::function<void(const ParamPanelPush&, const QString&)> handleParamPanelPush;
  // ---- Side panel and pushed pages -----------------------------------------------------------
  std::function<QJsonArray(const QStringList&, const QString&)> capabilityReport;
  std::function<bool(const QString&)> sessionHasDrivableWebPage;
  std::function<void(const QString&, const H5PreviewInfo&)> rememberH5Panel;
  std::function<bool(const QUrl&)> isTrustedPanelOrigin;
  std::function<void(const QString&, const QString&, const std::optional<QString>&)> openReportTab;
  std::function<void(const std::optional<QString>&)> closeReportTab;
  // ---- Office, voice, cloud PC, page in view, skills -----------------------------------------
  std::function<bool()> hasOpenOfficeEditor;
  std::function<void(const QString&, std::function<bool()>,
                     std::function<void(const std::optional<QString>&)>)>
      agentContextForSend;
  std::function<bool()> isVoiceMode;
  std::function<std::optional<bool>(const QString&)> cloudPCConsent;
  std::function<std::optional<ChatTurnPage>()> currentPageContext;
  std::function<QStringList()> extraClientCapabilities;
  // ---- Notices -------------------------------------------------------------------------------
  std::function<void()> loadConversations;
  std::function<void(const QString&)> refreshSessionTail;
  std::function<void(const QJsonObject&)> runScheduledTask;
  std::function<void(const QJsonObject&)> executeReceivedTask;
  std::function<void(const QJsonObject&)> executeFeishuTask;
  std::function<void(const TaskBoardPush&)> handleTaskBoardPush;
  std::function<void(const QJsonObject&)> handleMentionPush;
  std::function<void(const QJsonObject&)> handlePersonaPush;
  std::function<void(const QJsonObject&)> forwardTodoChanged;
  std::function<void(const QString&, const QString&)> readReplyIfVoiceMode;
  std::function<void(const std::optional<QString>&)> recheckOpenEditors;

 private:
  struct Sessions final : ChatSessionDirectory {
    explicit Sessions(std::shared_ptr<FakeEngineNeighbours> owner)
        : owner(std::move(owner)), f(*this->owner) {}
    std::shared_ptr<FakeEngineNeighbours> owner;  // a worker may ask after the test let go
    FakeEngineNeighbours& f;
    std::optional<QString> containerId(const QString& id) const override {
      return FakeNeighbourCalls::ask(f.conversationContainerId, std::optional<QString>(), id);
    }
    std::optional<LocalSessionBinding> localBinding(const QString& id) const override {
      return FakeNeighbourCalls::ask(f.localSessionBinding, std::optional<LocalSessionBinding>(),
                                     id);
    }
    std::optional<SessionFolderEntry> seededFolder(const QString& id) override {
      return FakeNeighbourCalls::ask(f.seededSessionFolder, std::optional<SessionFolderEntry>(),
                                     id);
    }
    std::optional<QString> projectFolder(const QString& id) const override {
      return FakeNeighbourCalls::ask(f.projectFolder, std::optional<QString>(), id);
    }
    std::optional<QString> folderRefusal(const QString& folder) const override {
      return FakeNeighbourCalls::ask(f.folderRefusal, std::optional<QString>(), folder);
    }
    qsizetype folderEntryCount() const override {
      return FakeNeighbourCalls::ask(f.sessionFolderEntryCount, qsizetype(0));
    }
    qsizetype conversationCount() const override {
      return FakeNeighbourCalls::ask(f.conversationCount, qsizetype(0));
    }
    std::optional<QString> creditedModel(const QString& id) const override {
      return f.modelForSession ? std::optional(f.modelForSession(id)) : std::nullopt;
    }
    void forgetSessionModel(const QString& id) override {
      FakeNeighbourCalls::tell(f.clearSessionModel, id);
    }
    void refreshPlaceholderTitle(const QString& id, const QString& text) override {
      FakeNeighbourCalls::tell(f.refreshTitleIfUntitled, id, text);
    }
    void reloadShownMessages() override { FakeNeighbourCalls::tell(f.reloadCurrentMessages); }
    void reloadShownMessagesUntilLanded(const QString& id, int attempt) override {
      FakeNeighbourCalls::tell(f.reloadCurrentMessagesUntilLanded, id, attempt);
    }
  };
  struct Snapshots final : ChatSnapshots {
    explicit Snapshots(std::shared_ptr<FakeEngineNeighbours> owner)
        : owner(std::move(owner)), f(*this->owner) {}
    std::shared_ptr<FakeEngineNeighbours> owner;  // a worker may ask after the test let go
    FakeEngineNeighbours& f;
    std::optional<ProjectSnapshotHandle> take(const QString& folder) override {
      return FakeNeighbourCalls::ask(f.takeProjectSnapshot, std::optional<ProjectSnapshotHandle>(),
                                     folder);
    }
    QList<ProjectFileChange> changes(const ProjectSnapshotHandle& handle) override {
      return FakeNeighbourCalls::ask(f.projectSnapshotChanges, QList<ProjectFileChange>(), handle);
    }
    void discard(const ProjectSnapshotHandle& handle) override {
      FakeNeighbourCalls::tell(f.discardProjectSnapshot, handle);
    }
    void discardInBackground(const ProjectSnapshotHandle& handle) override {
      FakeNeighbourCalls::tell(f.discardProjectSnapshotInBackground, handle);
    }
    std::optional<QString> stableContext(const QString& folder) override {
      return FakeNeighbourCalls::ask(f.folderStableContext, std::optional<QString>(), folder);
    }
  };
  struct AppState final : ChatAppState {
    explicit AppState(std::shared_ptr<FakeEngineNeighbours> owner)
        : owner(std::move(owner)), f(*this->owner) {}
    std::shared_ptr<FakeEngineNeighbours> owner;  // a worker may ask after the test let go
    FakeEngineNeighbours& f;
    bool isSignedIn() const override { return FakeNeighbourCalls::ask(f.isSignedIn, false); }
    void warn(const QString& message, std::chrono::milliseconds duration) override {
      FakeNeighbourCalls::tell(f.showTimedWarning, message, duration);
    }
    void inform(const QString& message, std::chrono::milliseconds duration) override {
      FakeNeighbourCalls::tell(f.showTimedNotice, message, duration);
    }
    void showH5Preview(const std::optional<H5PreviewInfo>& panel) override {
      FakeNeighbourCalls::tell(f.setH5PreviewPanel, panel);
    }
    bool hasDraft(const QString& id) const override {
      return FakeNeighbourCalls::ask(f.hasChatDraft, false, id);
    }
    void keepDraft(const QString& id, const QString& text) override {
      FakeNeighbourCalls::tell(f.saveChatDraft, id, text);
    }
    void recoverOfficeDraft(const QString& scope, const QString& id, const QString& text,
                            const QList<MessageImage>& images) override {
      FakeNeighbourCalls::tell(f.addOfficeDraftRecovery, scope, id, text, images);
    }
    void refreshTodayUsage() override { FakeNeighbourCalls::tell(f.fetchTodayUsage); }
    void showParamPanel(const ParamPanelPush& panel, const QString& id) override {
      FakeNeighbourCalls::tell(f.handleParamPanelPush, panel, id);
    }
  };
  struct Panels final : ChatPanelHost, PushedPages {
    explicit Panels(std::shared_ptr<FakeEngineNeighbours> owner)
        : owner(std::move(owner)), f(*this->owner) {}
    std::shared_ptr<FakeEngineNeighbours> owner;  // a worker may ask after the test let go
    FakeEngineNeighbours& f;
    QJsonArray capabilityReport(const QStringList& names, const QString& id) override {
      return FakeNeighbourCalls::ask(f.capabilityReport, QJsonArray::fromStringList(names), names,
                                     id);
    }
    bool hasDrivableWebPage(const QString& id) override {
      return FakeNeighbourCalls::ask(f.sessionHasDrivableWebPage, false, id);
    }
    void rememberH5Panel(const QString& id, const H5PreviewInfo& panel) override {
      FakeNeighbourCalls::tell(f.rememberH5Panel, id, panel);
    }
    bool isTrustedOrigin(const QUrl& url) override {
      return FakeNeighbourCalls::ask(f.isTrustedPanelOrigin, false, url);
    }
    void openReportTab(const QString& url, const QString& title,
                       const std::optional<QString>& owner) override {
      FakeNeighbourCalls::tell(f.openReportTab, url, title, owner);
    }
    void closeReportTab(const std::optional<QString>& owner) override {
      FakeNeighbourCalls::tell(f.closeReportTab, owner);
    }
  };
  struct Rest final : ChatOfficeDesk,
                      ChatVoiceMode,
                      CloudPCConsentSource,
                      ChatPageInView,
                      ClientCapabilitySource {
    explicit Rest(std::shared_ptr<FakeEngineNeighbours> owner)
        : owner(std::move(owner)), f(*this->owner) {}
    std::shared_ptr<FakeEngineNeighbours> owner;  // a worker may ask after the test let go
    FakeEngineNeighbours& f;
    bool hasOpenEditor() const override {
      return FakeNeighbourCalls::ask(f.hasOpenOfficeEditor, false);
    }
    void contextForSend(const QString& id, std::function<bool()> stillWanted,
                        std::function<void(const std::optional<QString>&)> done) override {
      if (!f.agentContextForSend) return done(std::nullopt);
      f.agentContextForSend(id, std::move(stillWanted), std::move(done));
    }
    bool isVoiceMode() const override { return FakeNeighbourCalls::ask(f.isVoiceMode, false); }
    std::optional<bool> consent(const QString& id) const override {
      return FakeNeighbourCalls::ask(f.cloudPCConsent, std::optional<bool>(), id);
    }
    std::optional<ChatTurnPage> currentPage() const override {
      return FakeNeighbourCalls::ask(f.currentPageContext, std::optional<ChatTurnPage>());
    }
    QStringList extraCapabilities() const override {
      return FakeNeighbourCalls::ask(f.extraClientCapabilities, QStringList());
    }
  };

  // The engine's child that keeps the fake; the ports' adapters keep it too, so that a worker
  // still running when the test ends asks a live fake.
  struct Holder final : QObject {
    using QObject::QObject;
    std::shared_ptr<FakeEngineNeighbours> fake;
  };

  FakeEngineNeighbours() = default;

  void bindTo(WebSocketChatService& engine, QObject& context,
              const std::shared_ptr<FakeEngineNeighbours>& self) {
    context_ = &context;
    auto sessions = std::make_shared<Sessions>(self);
    auto panels = std::make_shared<Panels>(self);
    auto rest = std::make_shared<Rest>(self);
    engine.sessions().bind(sessions);
    engine.snapshots().bind(std::make_shared<Snapshots>(self));
    engine.appState().bind(std::make_shared<AppState>(self));
    engine.panelHost().bind(panels);
    engine.pushedPages().bind(panels);
    engine.officeDesk().bind(rest);
    engine.voiceMode().bind(rest);
    engine.cloudPCConsent().bind(rest);
    engine.pageInView().bind(rest);
    engine.extraCapabilities().bind(rest);
    using E = WebSocketChatService;
    relay(engine, &E::conversationsOutdated, &FakeEngineNeighbours::loadConversations);
    relay(engine, &E::sessionMessagesUpdated, &FakeEngineNeighbours::refreshSessionTail);
    relay(engine, &E::scheduledTaskArrived, &FakeEngineNeighbours::runScheduledTask);
    relay(engine, &E::taskFrameArrived, &FakeEngineNeighbours::executeReceivedTask);
    relay(engine, &E::feishuTaskFrameArrived, &FakeEngineNeighbours::executeFeishuTask);
    relay(engine, &E::taskBoardPushed, &FakeEngineNeighbours::handleTaskBoardPush);
    relay(engine, &E::mentionPushed, &FakeEngineNeighbours::handleMentionPush);
    relay(engine, &E::personaPushed, &FakeEngineNeighbours::handlePersonaPush);
    relay(engine, &E::todoChanged, &FakeEngineNeighbours::forwardTodoChanged);
    relay(engine, &E::assistantReplyFinished, &FakeEngineNeighbours::readReplyIfVoiceMode);
    relay(engine, &E::filesMayHaveChanged, &FakeEngineNeighbours::recheckOpenEditors);
  }

  template <class Signal, class Member>
  void relay(WebSocketChatService& engine, Signal signal, Member member) {
    QObject::connect(&engine, signal, context_, [this, member](const auto&... args) {
      if (this->*member) (this->*member)(args...);
    });
  }
  QObject* context_ = nullptr;
};
