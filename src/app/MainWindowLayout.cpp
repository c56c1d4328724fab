#include "app/MainWindowLayout.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace MainWindowLayout {

namespace {

constexpr int layoutPanelDefaultWidth = 280;

bool projectShowing(const Inputs& in) {
  return in.showingProjectsCenter || in.openedProjectId.has_value();
}

bool expertShowing(const Inputs& in) {
  return in.showingExpertsCenter || in.openedExpertId.has_value();
}

PaneView view(const QString& name, std::optional<int> fixedWidth = std::nullopt) {
  return PaneView{name, {}, fixedWidth, false};
}

PaneView siteView(const QString& path) {
  return PaneView{QStringLiteral("EmbeddedSiteView"), path, std::nullopt, false};
}

// A pane's minimum never exceeds what the window at its smallest leaves beside the sidebar:
// a wider one would push the page past the window's edge.
Pane fillPane(QList<PaneView> views, int minWidth, std::optional<int> ideal = std::nullopt) {
  return Pane{std::move(views),
              std::min(minWidth, minimumWindowWidth - fullSidebarWidth - paneDividerWidth), ideal,
              std::nullopt};
}

// The side panel beside a chat or a project: the third column's width when it is computed.
PaneView sidePanel(const Widths& widths) {
  return view(QStringLiteral("SidePanelSplit"),
              widths.present ? widths.thirdColumn : layoutPanelDefaultWidth);
}

QList<Pane> chatWithPreviewPanes(const Inputs& in, const Widths& widths, bool chatPending) {
  const bool web = in.thirdPanel == ThirdPanelKind::web;
  const bool excel = in.thirdPanel == ThirdPanelKind::excel;
  Pane chat{{view(QStringLiteral("ChatPanelView")), view(QStringLiteral("FilePreviewSplit"))},
            300,
            420,
            std::nullopt};
  if (web || excel) {
    chat.idealWidth = 300;
    chat.maxWidth = 300;
  } else if (widths.present) {
    chat.idealWidth = widths.chat;
    chat.maxWidth = widths.chat;
  }
  QList<Pane> panes{chat};
  if (in.hasH5Preview && !web) {
    panes.append(Pane{{view(QStringLiteral("H5PreviewPanelView"))},
                      280,
                      widths.present ? widths.thirdColumn : 400,
                      std::nullopt});
  }
  if (excel) panes.append(fillPane({view(QStringLiteral("ExcelPreviewView"))}, 320));
  if (web && in.thirdPanelURLValid) {
    PaneView page = view(QStringLiteral("WebPanelView"));
    page.blocksMouse = chatPending;
    panes.append(fillPane({page}, 320));
  }
  return panes;
}

}  // namespace

bool anyCentreShowing(const Inputs& in) {
  return in.showingPreferences || in.showingSkillStore || in.showingDesignCenter ||
         in.showingSceneHall || in.showingDataAnalysis || in.showingOfficeCenter ||
         in.showingUsageCenter || in.showingKnowledgeCenter || in.showingPatternCenter ||
         in.showingAssetLibrary || in.showingCloudDocInbox || in.showingSelfPersona ||
         in.showingPelkoTasks;
}

QString splitIdentity(const Inputs& in) {
  if (anyCentreShowing(in)) return QStringLiteral("split-center");
  if (projectShowing(in)) return QStringLiteral("split-project");
  if (expertShowing(in)) return QStringLiteral("split-expert");
  if (in.sidePanelContainer) return QStringLiteral("split-chat");
  if (in.thirdPanel == ThirdPanelKind::web) return QStringLiteral("split-web");
  if (in.thirdPanel == ThirdPanelKind::excel) return QStringLiteral("split-excel");
  if (in.hasH5Preview) return QStringLiteral("split-chat-h5");
  return QStringLiteral("split-chat");
}

Widths widths(const Inputs& in) {
  const bool present = in.sidePanelContainer
                           ? in.sidePanelShowing
                           : in.hasH5Preview && in.thirdPanel == ThirdPanelKind::thinking;
  if (!present) return {};
  Widths result;
  result.present = true;
  result.railMode = in.sidebarVisible && !in.sidebarPinnedWithPanel;
  double available = in.contentWidth;
  if (in.sidebarVisible) available -= in.sidebarPinnedWithPanel ? fullSidebarWidth : railWidth;
  const double v = std::max(580.0, available);
  // Halves round away from zero.
  result.thirdColumn = std::max(280, int(std::lround(v * 6.0 / 11.0)));
  result.chat = std::max(300, int(v) - result.thirdColumn);
  return result;
}

SidebarPane sidebarPane(const Inputs& in, const Widths& widths) {
  if (!in.sidebarVisible) return {};
  if (widths.railMode) return SidebarPane{true, true, railWidth, true};
  return SidebarPane{true, false, fullSidebarWidth, widths.present};
}

MainArea mainArea(const Inputs& in, const Widths& widths,
                  const std::optional<QString>& currentSessionId, bool chatPending) {
  struct CentreRow {
    bool showing;
    const char* viewName;
    int minWidth;
  };
  const CentreRow centres[] = {
      {in.showingPreferences, "SettingsPageView", 680},
      {in.showingSkillStore, "SkillStoreView", 680},
      {in.showingDesignCenter, "DesignWebView", 680},
      {in.showingSceneHall, "SceneHallView", 680},
      {in.showingDataAnalysis, "DataAnalysisCenterView", 760},
      {in.showingOfficeCenter, "OfficeCenterView", 760},
      {in.showingUsageCenter, "UsageCenterView", 680},
      {in.showingKnowledgeCenter, "KnowledgeCenterView", 760},
      {in.showingPatternCenter, "PatternCenterView", 760},
  };
  int row = 1;
  for (const CentreRow& centre : centres) {
    if (centre.showing)
      return MainArea{row,
                      {fillPane({view(QString::fromLatin1(centre.viewName))}, centre.minWidth)}};
    ++row;
  }
  if (in.showingAssetLibrary || in.showingCloudDocInbox) {
    return MainArea{10, {fillPane({siteView(in.assetLibraryWebPath)}, 760)}};
  }
  if (in.showingSelfPersona || in.showingPelkoTasks)
    return MainArea{11, {fillPane({siteView(in.selfPersonaWebPath)}, 760)}};
  if (projectShowing(in)) {
    const PaneView beside =
        in.sidePanelContainer ? sidePanel(widths) : view(QStringLiteral("FilePreviewSplit"));
    return MainArea{12, {fillPane({view(QStringLiteral("ProjectsCenterView")), beside}, 300, 480)}};
  }
  if (expertShowing(in)) {
    if (in.isAuthenticated && !in.nativeChatFallback)
      return MainArea{13, {fillPane({siteView(expertsWebPath(in.openedExpertId))}, 300, 480)}};
    return MainArea{14, {fillPane({view(QStringLiteral("ExpertsCenterView"))}, 300, 480)}};
  }
  const bool webChatChosen = in.isAuthenticated && !in.nativeChatFallback;
  if (webChatChosen && in.webChatUnavailable.isEmpty()) {
    QList<PaneView> views{siteView(webChatPath(currentSessionId))};
    if (in.sidePanelContainer) views.append(view(QStringLiteral("SidePanelSplit"), 280));
    return MainArea{15, {fillPane(views, 300)}};
  }
  // The chat view's detail is the notice it shows in place of the chosen web chat.
  const QString notice = webChatChosen ? in.webChatUnavailable : QString();
  if (in.sidePanelContainer) {
    PaneView chat = view(QStringLiteral("ChatPanelView"));
    chat.detail = notice;
    return MainArea{16, {fillPane({chat, sidePanel(widths)}, 300)}};
  }
  MainArea area{17, chatWithPreviewPanes(in, widths, chatPending)};
  area.panes.first().views.first().detail = notice;
  return area;
}

QString expertsWebPath(const std::optional<QString>& expertId) {
  if (!expertId || expertId->isEmpty()) return QStringLiteral("/experts");
  return QStringLiteral("/experts/") + QString::fromUtf8(QUrl::toPercentEncoding(*expertId));
}

QString webChatPath(const std::optional<QString>& sessionId) {
  if (!sessionId) return QStringLiteral("/chat?newChat=1");
  // The query characters a URL allows stay as they are (an ampersand included).
  const QByteArray encoded = QUrl::toPercentEncoding(*sessionId, "!$&'()*+,;=:@/?");
  return QStringLiteral("/chat?sessionId=") + QString::fromUtf8(encoded);
}

}  // namespace MainWindowLayout
