// The main window's layout rules as tables: the row of the main area, the split view's
// identity, the third column's widths and the sidebar pane.
#include "app/MainWindowLayout.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace MainWindowLayout;

Inputs with(const std::function<void(Inputs&)>& change) {
  Inputs inputs;
  inputs.sidePanelContainer = false;
  inputs.assetLibraryWebPath = QStringLiteral("/assetLibrary?inbox=0");
  inputs.selfPersonaWebPath = QStringLiteral("/persona");
  change(inputs);
  return inputs;
}

QStringList firstPaneViews(const MainArea& area) {
  QStringList names;
  if (area.panes.isEmpty()) return names;
  for (const PaneView& view : area.panes.front().views) names << view.name;
  return names;
}

struct RowCase {
  const char* name;
  std::function<void(Inputs&)> change;
  int row;
  QStringList views;
  int minWidth;
};

// A full page is framed no wider than the window at its smallest leaves beside the sidebar, so
// that nothing of it lies past the window's edge.
constexpr int kCentreMinimum = minimumWindowWidth - fullSidebarWidth - paneDividerWidth;

TEST(MainWindowLayout, TheFirstRowWhoseConditionHoldsDecidesTheMainArea) {
  const RowCase cases[] = {
      {"settings wins over the skill store",
       [](Inputs& in) { in.showingPreferences = in.showingSkillStore = true; },
       1,
       {"SettingsPageView"},
       kCentreMinimum},
      {"skill store", [](Inputs& in) { in.showingSkillStore = true; }, 2, {"SkillStoreView"}, kCentreMinimum},
      {"design", [](Inputs& in) { in.showingDesignCenter = true; }, 3, {"DesignWebView"}, kCentreMinimum},
      {"scene hall", [](Inputs& in) { in.showingSceneHall = true; }, 4, {"SceneHallView"}, kCentreMinimum},
      {"data analysis",
       [](Inputs& in) { in.showingDataAnalysis = true; },
       5,
       {"DataAnalysisCenterView"},
       kCentreMinimum},
      {"office", [](Inputs& in) { in.showingOfficeCenter = true; }, 6, {"OfficeCenterView"}, kCentreMinimum},
      {"usage", [](Inputs& in) { in.showingUsageCenter = true; }, 7, {"UsageCenterView"}, kCentreMinimum},
      {"knowledge",
       [](Inputs& in) { in.showingKnowledgeCenter = true; },
       8,
       {"KnowledgeCenterView"},
       kCentreMinimum},
      {"pattern",
       [](Inputs& in) { in.showingPatternCenter = true; },
       9,
       {"PatternCenterView"},
       kCentreMinimum},
      {"the document inbox alone shows the library site",
       [](Inputs& in) { in.showingCloudDocInbox = true; },
       10,
       {"EmbeddedSiteView"},
       kCentreMinimum},
      {"Pelko's tasks alone show the persona site",
       [](Inputs& in) { in.showingPelkoTasks = true; },
       11,
       {"EmbeddedSiteView"},
       kCentreMinimum},
      {"an opened project without the projects centre",
       [](Inputs& in) { in.openedProjectId = QStringLiteral("p1"); },
       12,
       {"ProjectsCenterView", "FilePreviewSplit"},
       300},
      {"an expert, signed in, web chat",
       [](Inputs& in) {
         in.openedExpertId = QStringLiteral("e 1");
         in.isAuthenticated = true;
       },
       13,
       {"EmbeddedSiteView"},
       300},
      {"an expert, signed out: the native view",
       [](Inputs& in) { in.openedExpertId = QStringLiteral("e1"); },
       14,
       {"ExpertsCenterView"},
       300},
      {"an expert with the native chat fallback",
       [](Inputs& in) {
         in.showingExpertsCenter = in.isAuthenticated = in.nativeChatFallback = true;
       },
       14,
       {"ExpertsCenterView"},
       300},
      {"signed in: the web chat",
       [](Inputs& in) { in.isAuthenticated = true; },
       15,
       {"EmbeddedSiteView"},
       300},
      {"signed out with the container switch on: native chat with the side panel",
       [](Inputs& in) { in.sidePanelContainer = true; },
       16,
       {"ChatPanelView", "SidePanelSplit"},
       300},
      {"otherwise the native chat with the file preview",
       [](Inputs&) {},
       17,
       {"ChatPanelView", "FilePreviewSplit"},
       300},
  };
  for (const RowCase& c : cases) {
    const Inputs in = with(c.change);
    const MainArea area = mainArea(in, widths(in));
    EXPECT_EQ(area.row, c.row) << c.name;
    EXPECT_EQ(firstPaneViews(area), c.views) << c.name;
    ASSERT_FALSE(area.panes.isEmpty()) << c.name;
    EXPECT_EQ(area.panes.front().minWidth, c.minWidth) << c.name;
  }
}

TEST(MainWindowLayout, SitePagesComeFromTheAppStateAndTheExpertsPath) {
  const Inputs library = with([](Inputs& in) { in.showingAssetLibrary = true; });
  EXPECT_EQ(mainArea(library, {}).panes.front().views.front().detail, "/assetLibrary?inbox=0");
  const Inputs expert = with([](Inputs& in) {
    in.openedExpertId = QStringLiteral("e 1");
    in.isAuthenticated = true;
  });
  EXPECT_EQ(mainArea(expert, {}).panes.front().views.front().detail, "/experts/e%201");
  EXPECT_EQ(expertsWebPath(std::nullopt), "/experts");
  const Inputs chat = with([](Inputs& in) { in.isAuthenticated = true; });
  EXPECT_EQ(mainArea(chat, {}, QStringLiteral("s 1&x")).panes.front().views.front().detail,
            "/chat?sessionId=s%201&x");
  EXPECT_EQ(webChatPath(std::nullopt), "/chat?newChat=1");
}

TEST(MainWindowLayout, TheSplitIdentityNamesTheKindOfContent) {
  const struct {
    std::function<void(Inputs&)> change;
    const char* identity;
  } cases[] = {
      {[](Inputs& in) {
         in.openedProjectId = QStringLiteral("p");
         in.showingPreferences = true;
       },
       "split-center"},
      {[](Inputs& in) { in.showingProjectsCenter = true; }, "split-project"},
      {[](Inputs& in) { in.openedExpertId = QStringLiteral("e"); }, "split-expert"},
      {[](Inputs& in) {
         in.sidePanelContainer = true;
         in.thirdPanel = ThirdPanelKind::web;
       },
       "split-chat"},
      {[](Inputs& in) { in.thirdPanel = ThirdPanelKind::web; }, "split-web"},
      {[](Inputs& in) {
         in.thirdPanel = ThirdPanelKind::excel;
         in.hasH5Preview = true;
       },
       "split-excel"},
      {[](Inputs& in) { in.hasH5Preview = true; }, "split-chat-h5"},
      {[](Inputs&) {}, "split-chat"},
  };
  for (const auto& c : cases) EXPECT_EQ(splitIdentity(with(c.change)), c.identity) << c.identity;
}

TEST(MainWindowLayout, TheThirdColumnTakesSixEleventhsOfTheRoomLeft) {
  const struct {
    double contentWidth;
    bool sidebarVisible;
    bool pinned;
    Widths expected;
  } cases[] = {
      {0, true, false, {true, true, 316, 300}},
      {1400, true, false, {true, true, 729, 607}},
      {1400, false, false, {true, false, 764, 636}},
      {1400, true, true, {true, false, 633, 527}},
  };
  for (const auto& c : cases) {
    const Inputs in = with([&](Inputs& in) {
      in.sidePanelContainer = true;
      in.sidePanelShowing = true;
      in.contentWidth = c.contentWidth;
      in.sidebarVisible = c.sidebarVisible;
      in.sidebarPinnedWithPanel = c.pinned;
    });
    EXPECT_EQ(widths(in), c.expected) << c.contentWidth << " " << c.sidebarVisible;
  }
  // Without a side panel or an H5 preview beside the thinking steps there is no third column.
  EXPECT_EQ(widths(with([](Inputs& in) { in.contentWidth = 1400; })), Widths{});
  EXPECT_TRUE(widths(with([](Inputs& in) { in.hasH5Preview = true; })).present);
  EXPECT_FALSE(widths(with([](Inputs& in) {
                 in.hasH5Preview = true;
                 in.thirdPanel = ThirdPanelKind::excel;
               })).present);
}

TEST(MainWindowLayout, TheSidebarPaneIsARailBesideAThirdColumnUnlessPinned) {
  const Inputs hidden = with([](Inputs& in) { in.sidebarVisible = false; });
  EXPECT_FALSE(sidebarPane(hidden, widths(hidden)).shown);
  const Inputs rail = with([](Inputs& in) { in.hasH5Preview = true; });
  EXPECT_EQ(sidebarPane(rail, widths(rail)), (SidebarPane{true, true, 64, true}));
  const Inputs pinned = with([](Inputs& in) {
    in.hasH5Preview = true;
    in.sidebarPinnedWithPanel = true;
  });
  EXPECT_EQ(sidebarPane(pinned, widths(pinned)), (SidebarPane{true, false, 240, true}));
  const Inputs plain = with([](Inputs&) {});
  EXPECT_EQ(sidebarPane(plain, widths(plain)), (SidebarPane{true, false, 240, false}));
}

TEST(MainWindowLayout, TheNativeChatSharesTheRowWithThePreviewAndTheThirdPanel) {
  // A spreadsheet and an H5 preview: the chat is held at 300, the H5 panel at 400.
  const Inputs excel = with([](Inputs& in) {
    in.thirdPanel = ThirdPanelKind::excel;
    in.hasH5Preview = true;
  });
  const MainArea area = mainArea(excel, widths(excel));
  ASSERT_EQ(area.panes.size(), 3);
  EXPECT_EQ(area.panes[0].idealWidth, 300);
  EXPECT_EQ(area.panes[0].maxWidth, 300);
  EXPECT_EQ(area.panes[1].views.front().name, "H5PreviewPanelView");
  EXPECT_EQ(area.panes[1].idealWidth, 400);
  EXPECT_EQ(area.panes[2].views.front().name, "ExcelPreviewView");
  EXPECT_EQ(area.panes[2].minWidth, 320);

  // A web page hides the H5 panel and is blocked while a turn is pending.
  const Inputs web = with([](Inputs& in) {
    in.thirdPanel = ThirdPanelKind::web;
    in.thirdPanelURLValid = true;
    in.hasH5Preview = true;
  });
  const MainArea pending = mainArea(web, widths(web), std::nullopt, true);
  ASSERT_EQ(pending.panes.size(), 2);
  EXPECT_EQ(pending.panes[1].views.front().name, "WebPanelView");
  EXPECT_TRUE(pending.panes[1].views.front().blocksMouse);
  EXPECT_FALSE(mainArea(web, widths(web), std::nullopt, false).panes[1].views.front().blocksMouse);

  // Beside an H5 preview of the thinking steps, the chat takes the computed chat width.
  const Inputs h5 = with([](Inputs& in) {
    in.hasH5Preview = true;
    in.contentWidth = 1400;
  });
  const MainArea beside = mainArea(h5, widths(h5));
  EXPECT_EQ(beside.panes[0].maxWidth, 607);
  EXPECT_EQ(beside.panes[1].idealWidth, 729);
  // Neither: the chat's ideal width is 420 with no maximum.
  const MainArea alone = mainArea(with([](Inputs&) {}), {});
  EXPECT_EQ(alone.panes[0].idealWidth, 420);
  EXPECT_EQ(alone.panes[0].maxWidth, std::nullopt);
}

}  // namespace
