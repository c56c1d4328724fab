// The side panel's views in the app: the main window's "SidePanelSplit" pane follows the
// foreground owner's panel in the app's store and measures the area it shares with the chat.
#include "AppServicesTestBed.h"

#include "app/Wiring.h"
#include "chat/engine/WebSocketChatService.h"
#include "state/AppState.h"
#include "web/sidepanel/SidePanelSplit.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QHBoxLayout>

namespace {

using SidePanelViewsWiringTest = AppServicesTestBed;
using Shows = SidePanelSplit::Shows;

TEST_F(SidePanelViewsWiringTest, TheSplitFollowsTheForegroundOwnersPanel) {
  AppServices& app = makeServices();
  app.makeThemeManager();
  Wiring::wireAll(app);
  EXPECT_EQ(Wiring::makeSidePanelSplit(app, "ChatPanelView", 280), nullptr);

  QWidget area;
  auto* row = new QHBoxLayout(&area);
  row->addWidget(new QWidget, 1);
  auto* split =
      qobject_cast<SidePanelSplit*>(Wiring::makeSidePanelSplit(app, "SidePanelSplit", 320));
  ASSERT_TRUE(split);
  row->addWidget(split);
  area.resize(1100, 700);
  area.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(split->showing(), Shows::nothing);
  EXPECT_EQ(app.state().previewHostWidth(), 1100);

  auto* store = app.state().findChild<SidePanelStore*>();
  ASSERT_TRUE(store);
  app.chatEngine().setCurrentSessionId(QString("s1"));
  store->mutate(PanelOwner::session("s1"), [&](SidePanelState& state, SidePanelClock& clock) {
    state.insert({"file:/w/a.png", SidePanelKind::file, "/w/a.png", "a.png"}, clock,
                 store->canEvict());
  });
  QCoreApplication::processEvents();
  EXPECT_EQ(split->showing(), Shows::panel);
  EXPECT_EQ(split->width(), 1 + 320) << "the main window's width is the default";
  split->setProperty("defaultWidth", 400.0);
  EXPECT_EQ(split->width(), 1 + 400);

  app.chatEngine().setCurrentSessionId(QString("s2"));
  EXPECT_EQ(split->showing(), Shows::nothing);
}

}  // namespace
