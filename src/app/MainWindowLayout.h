#pragma once

#include <QList>
#include <QString>

#include <optional>

// The main window's layout rules as plain functions of what it shows: which row of the main
// area applies, the identity of its split view, the widths of the third column and the
// sidebar pane. The view feeds them the app state and its own settings and builds panes from
// the answers.
namespace MainWindowLayout {

enum class ThirdPanelKind { thinking, web, excel };

struct Inputs {
  // Centre flags, in the order the main area tests them.
  bool showingPreferences = false;
  bool showingSkillStore = false;
  bool showingDesignCenter = false;
  bool showingSceneHall = false;
  bool showingDataAnalysis = false;
  bool showingOfficeCenter = false;
  bool showingUsageCenter = false;
  bool showingKnowledgeCenter = false;
  bool showingPatternCenter = false;
  bool showingAssetLibrary = false;
  bool showingCloudDocInbox = false;
  bool showingSelfPersona = false;
  bool showingPelkoTasks = false;
  bool showingProjectsCenter = false;
  std::optional<QString> openedProjectId;
  bool showingExpertsCenter = false;
  std::optional<QString> openedExpertId;
  // The site pages of the library and persona centres, as the app state keeps them.
  QString assetLibraryWebPath;
  QString selfPersonaWebPath;
  bool isAuthenticated = false;
  bool nativeChatFallback = false;
  // Why the web chat cannot be shown here (no page address, no web engine, the page failed to
  // load); empty when it can. The native chat then stands in, carrying the reason.
  QString webChatUnavailable;
  // The side-panel container switch ("side_panel_container", on when missing).
  bool sidePanelContainer = true;
  // The side panel of the current owner is visible with an active tab.
  bool sidePanelShowing = false;
  ThirdPanelKind thirdPanel = ThirdPanelKind::thinking;
  // The third panel's web address parses as a URL.
  bool thirdPanelURLValid = false;
  bool hasH5Preview = false;
  bool sidebarVisible = true;
  bool sidebarPinnedWithPanel = false;
  // The split view's measured width; 0 until first measured.
  double contentWidth = 0;
};

// How the chat and the third column share the width while a third column is open.
struct Widths {
  bool present = false;
  bool railMode = false;
  int thirdColumn = 0;
  int chat = 0;
  friend bool operator==(const Widths&, const Widths&) = default;
};

// One view placed in a pane; a fixed width where the view has one of its own.
struct PaneView {
  QString name;
  // What the view shows where the name alone does not say it (a site page's path).
  QString detail;
  std::optional<int> fixedWidth;
  // Laid over the view and swallowing clicks (a web page while a chat turn is pending).
  bool blocksMouse = false;
  friend bool operator==(const PaneView&, const PaneView&) = default;
};

// One pane of the split view: its views side by side and its width frame.
struct Pane {
  QList<PaneView> views;
  int minWidth = 0;
  std::optional<int> idealWidth;
  std::optional<int> maxWidth;  // none: no maximum
  friend bool operator==(const Pane&, const Pane&) = default;
};

// The row of the main area's table that applies (1 to 17) and its panes.
struct MainArea {
  int row = 0;
  QList<Pane> panes;
  friend bool operator==(const MainArea&, const MainArea&) = default;
};

// The sidebar pane: none, the 64-point rail (compact) or the 240-point sidebar.
struct SidebarPane {
  bool shown = false;
  bool compact = false;
  int width = 0;
  // Its pin is bound to "mainWindow.sidebarPinnedWithPanel".
  bool hasPin = false;
  friend bool operator==(const SidebarPane&, const SidebarPane&) = default;
};

inline constexpr int fullSidebarWidth = 240;
inline constexpr int railWidth = 64;
inline constexpr int minimumWindowWidth = 900;
inline constexpr int minimumWindowHeight = 600;
// The line between the split view's panes.
inline constexpr int paneDividerWidth = 1;

// Whether any full-page centre flag is set (the projects and experts pages are no centres).
bool anyCentreShowing(const Inputs& inputs);
// The text that keys the split view: a new text makes a new split view with fresh dividers.
QString splitIdentity(const Inputs& inputs);
Widths widths(const Inputs& inputs);
SidebarPane sidebarPane(const Inputs& inputs, const Widths& widths);
MainArea mainArea(const Inputs& inputs, const Widths& widths,
                  const std::optional<QString>& currentSessionId = std::nullopt,
                  bool chatPending = false);
// The experts page of the library site: "/experts", or "/experts/<encoded id>".
QString expertsWebPath(const std::optional<QString>& expertId);
// The web chat page: "/chat?sessionId=<id>" (query-encoded) or "/chat?newChat=1".
QString webChatPath(const std::optional<QString>& sessionId);

}  // namespace MainWindowLayout
