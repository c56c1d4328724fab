#pragma once

#include "platform/Clock.h"

#include <QHash>
#include <QString>

#include <functional>

class AppState;
class ContainerService;
class ConversationService;
class CriteriaAutoExtract;
class CriteriaNotices;
class SessionFolderRegistry;
class ThemeManager;
class WebSocketChatService;

// What the project page, its files popover and its memory sheet observe and call, handed in by
// the app. An unset hook answers the neutral value named beside it.
struct ProjectViewEnvironment {
  AppState& state;
  ThemeManager& theme;
  ContainerService& containers;
  ConversationService& conversations;
  WebSocketChatService& chat;
  SessionFolderRegistry& folders;
  // The clock the session rows' relative times are read from.
  const Clock& clock;
  // Criteria runs of the project folders (none: the memory sheet's re-read answers at once).
  CriteriaAutoExtract* criteria = nullptr;
  // Where finished criteria runs are announced (none: the sheet reloads only by itself).
  CriteriaNotices* notices = nullptr;
  // Whether side-panel tabs show files (the "side_panel_container" setting).
  bool sidePanelContainer = true;
  // The side panel's question whether a file's tab is the active one (none: false).
  std::function<bool(const QString& path)> isActiveFileTab;
  // The agent's summaries of a folder's files (none: no summaries); called off the main thread.
  std::function<QHash<QString, QString>(const QString& folder)> folderSummaries;
  // Shows a file in the file manager, selected (none: opens its folder).
  std::function<void(const QString& path)> revealFile;
};
