#pragma once

#include "state/BubbleColor.h"
#include "state/H5PreviewInfo.h"
#include "state/ThirdPanel.h"

#include <QString>

#include <functional>
#include <optional>

// What the conversation service asks of its neighbours: the app state, the side panel, the
// H5 panel cache, projects and experts, the office workspace and the local action server.
// The app's wiring sets these; an unset hook means the neighbour is not there, and the
// service goes on without it (a question answers the neutral value named beside it).
struct ConversationHooks {
  // App state: a toast bubble for `seconds`.
  std::function<void(const QString& message, BubbleColor color, double seconds)> showBubble;
  // App state: the active project container and expert of the shown session.
  std::function<void(const std::optional<QString>& containerId,
                     const std::optional<QString>& agentId)>
      setActiveScope;
  // App state: close the projects and experts centres and the to-do view.
  std::function<void()> closeProjectsAndExperts;
  // App state: drop a forced skill unless it was handed to `sessionId`.
  std::function<void(const QString& sessionId)> dropForcedSkillUnlessFor;
  // App state: the third column (none: no column, so none to restore) and setting it.
  std::function<ThirdPanel()> thirdPanel;
  std::function<void(const ThirdPanel& panel)> setThirdPanel;
  // App state: the H5 preview panel now showing (none: none) and setting it.
  std::function<std::optional<H5PreviewInfo>()> h5PreviewPanel;
  std::function<void(const std::optional<H5PreviewInfo>& panel)> setH5PreviewPanel;

  // Side panel: whether its container is on (none: off).
  std::function<bool()> sidePanelEnabled;
  // Side panel: follow the session's bound spreadsheet, then resync the web view pool.
  std::function<void(const QString& sessionId, const std::optional<QString>& excelFilePath)>
      syncSessionSpreadsheetTab;
  // Side panel: tidy the tabs of the session that became current.
  std::function<void(const QString& sessionId)> dropLiveDrafts;
  // Side panel: a tenant switch (event, unload, switch to `bucket`, resync) and a sign-out
  // (event, unload, reset, resync, stored caches removed); each checks whether it is on.
  std::function<void(const QString& bucket)> sidePanelTenantChanged;
  std::function<void()> sidePanelSignedOut;

  // H5 panel cache of a tenant bucket: switch to it (logging its count), the panel remembered
  // for a session (none: none), remembering or forgetting one (none: forget), and removing
  // every tenant's cache at sign-out.
  std::function<void(const QString& bucket)> switchH5PanelBucket;
  std::function<std::optional<H5PreviewInfo>(const QString& bucket, const QString& sessionId)>
      h5PanelForSession;
  std::function<void(const QString& bucket, const QString& sessionId,
                     const std::optional<H5PreviewInfo>& panel)>
      rememberH5Panel;
  std::function<void()> removeAllH5Panels;

  // Projects: the folder of a loaded project (none: none); reset and reload at a tenant switch.
  std::function<std::optional<QString>(const QString& containerId)> projectFolder;
  std::function<void()> resetProjects;
  // Experts: reset and reload at a tenant switch.
  std::function<void()> resetExperts;

  // Office workspace: whether an open editor belongs to the session (none: false); closing
  // them, answering whether all closed; forgetting the session as a file's chat task.
  std::function<bool(const QString& sessionId)> hasOpenOfficeEditors;
  std::function<void(const QString& sessionId, std::function<void(bool allClosed)>)>
      closeOfficeEditors;
  std::function<void(const QString& sessionId)> removeOfficeFileTask;

  // Projects bound to folders: look at a folder again after a file was placed into it.
  std::function<void(const QString& folder)> requestCriteriaRun;

  // Local action server: the only folder the agent's local actions may touch (none: no folder).
  std::function<void(const std::optional<QString>& folder)> setAuthorizedFolder;

  // Chat engine: tidy the placeholder of the shown session's live stream and republish the
  // streaming state.
  std::function<void()> refreshCurrentStream;
};
