#include "chat/sessions/ConversationService.h"

#include "chat/engine/ChatEngine.h"
#include "chat/sessions/HistoryTrace.h"
#include "chat/sessions/SessionText.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "core/LoggedText.h"
#include "core/MainThreadCheck.h"

namespace {

bool switchHasText(const std::optional<QString>& text) {
  return text && !text->isEmpty();
}

ThirdPanel switchThirdPanelFor(const std::optional<QString>& workbook) {
  if (workbook) return ThirdPanel{ThirdPanel::Excel{*workbook}};
  return ThirdPanel{ThirdPanel::Thinking{}};
}

}  // namespace

void ConversationService::switchConversation(Conversation conversation) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString& id = conversation.id;
  // The title is the user's first words or the service's summary of them: only its length.
  AppLogger::shared().log(QStringLiteral("ConvService"),
                          QStringLiteral("switchConversation → %1 title=%2")
                              .arg(SessionText::head(id), LoggedText::typed(conversation.title)));
  if (!listed(id)) setConversations(Conversations(conversations_) << conversation);

  appState_->setActiveScope(
      switchHasText(conversation.containerId) ? conversation.containerId : std::nullopt,
      switchHasText(conversation.agentId) ? conversation.agentId : std::nullopt);
  appState_->closeProjectsAndExperts();
  Q_EMIT authorizedFolderChanged(folderOf(conversation));

  // A workbook the service named is shown (and so readable for the agent) only from a folder
  // bound here.
  const std::optional<QString> workbook = workbookOf(conversation);
  const bool sidePanel = sidePanel_->isEnabled();
  const auto syncSidePanel = [&] {
    if (sidePanel) sidePanel_->syncSpreadsheetTab(id, workbook);
  };

  const std::optional<QString> oldId = engine_.currentSessionId();
  if (oldId == id) {
    // Re-selecting the shown session refreshes it: the messages and caches stay.
    appState_->setThirdPanel(switchThirdPanelFor(workbook));
    syncSidePanel();
    restartHistory(id, {});
    askAboutNamedFolder(conversation);
    return;
  }

  appState_->dropForcedSkillUnlessFor(id);
  // The old session is kept before the shown messages are emptied.
  if (oldId) engine_.saveCache(*oldId);
  engine_.refreshCurrentStream();
  HistoryTrace::write(
      HistoryTrace::info(QStringLiteral("switch→clear oldSid=%1 newSid=%2 before=%3")
                             .arg(HistoryTrace::sid(oldId), HistoryTrace::sid(id))
                             .arg(engine_.messages().size())));
  engine_.clearShownMessages();

  if (sidePanel) {
    engine_.showSession(id);
    sidePanel_->dropLiveDrafts(id);
  } else {
    // The preview panel is remembered under the old id before the current id changes.
    const QString bucket = tenantBucket();
    if (oldId) h5Panels_->remember(bucket, *oldId, appState_->h5PreviewPanel());
    engine_.showSession(id);
    appState_->setH5PreviewPanel(h5Panels_->panelFor(bucket, id));
  }
  appState_->setThirdPanel(switchThirdPanelFor(workbook));
  syncSidePanel();
  // What the engine still holds is shown before the server page is asked for, so that the
  // page is merged onto it.
  engine_.restoreCache(id);
  restartHistory(id, {});
  // Asked once the session is shown: a yes given at once still finds it current.
  askAboutNamedFolder(conversation);
}

void ConversationService::reloadCurrentMessages() {
  VELTO_EXPECT_MAIN_THREAD();
  if (const std::optional<QString> current = engine_.currentSessionId())
    restartHistory(*current, {});
}

void ConversationService::reloadLandedRound(const QString& sessionId, int attempt) {
  VELTO_EXPECT_MAIN_THREAD();
  // A session no longer shown fetches its first page anyway when it is opened again.
  if (engine_.currentSessionId() != sessionId) return;
  restartHistory(sessionId, guarded(this, [this, sessionId, attempt](const QString& reason) {
                   history_.retryLandedReload(sessionId, attempt, reason,
                                              guarded(this, [this, sessionId](int nextAttempt) {
                                                reloadLandedRound(sessionId, nextAttempt);
                                              }));
                 }));
}

void ConversationService::restartHistory(const QString& sessionId, FetchFailure onFailure) {
  currentMessagePage = 1;
  engine_.beginHistoryLoad();
  fetchMessages(sessionId, 1, MessageFetchMode::firstPage, std::move(onFailure));
}
