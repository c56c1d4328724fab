// The office capabilities centre: the tool list follows the tenant's flags and keeps the
// selection on an offered tool, the right part shows the selected tool (a maker's view, or a
// notice named after the tool when none is given), and the presentation tool's panes take
// their widths as the chat, the deck page and the history ask.
#include "office/centre/OfficeCenterView.h"
#include "office/centre/PPTChatView.h"
#include "office/centre/PPTSessionListView.h"

#include "CentreRig.h"
#include "support/LiesInside.h"
#include "ui/KitSymbolButton.h"
#include "ui/UnavailableNotice.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>

namespace {

class OfficeCenterViewTest : public CentreRig {
 protected:
  OfficeCenterView* makeCentre(OfficeCenterView::Makers makers = {}) {
    return show(new OfficeCenterView({.chat = *chat,
                                      .server = *server,
                                      .decks = *decks,
                                      .deckView = nullptr,
                                      .store = *store,
                                      .features = *features,
                                      .state = *state,
                                      .theme = theme(),
                                      .makers = std::move(makers)}),
                {1200, 720});
  }
  void setFlags(const QHash<QString, bool>& flags) {
    FeatureConfig config;
    for (auto it = flags.begin(); it != flags.end(); ++it) config.features.insert(it.key(), it.value());
    state->setFeatureConfig(config);
  }
  static QStringList rowNames(const OfficeCenterView& centre) {
    QStringList names;
    for (PPTCapabilityRow* row : centre.capabilityList()->rows()) names << row->text();
    return names;
  }
  static bool settledAt(const QWidget* pane, int width) {
    QApplication::processEvents();
    return OfficeCenterView::isShown(pane) && pane->width() == width;
  }
};

TEST_F(OfficeCenterViewTest, TheListFollowsTheFlagsAndTheSelectionStaysOnAnOfferedTool) {
  const QStringList all{"自动报销", "PPT 生成", "蓝图生成", "出差规划"};
  OfficeCenterView* centre = makeCentre();
  EXPECT_EQ(rowNames(*centre), all);
  EXPECT_EQ(centre->capabilityList()->width(), 160);
  EXPECT_EQ(chat->selectedCapabilityId(), "auto_expense");
  EXPECT_EQ(centre->shownTool(), OfficeCenterView::Tool::expense);
  auto* notice = qobject_cast<UnavailableNotice*>(centre->toolWidget());
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->objectName(), "ExpenseChatView");
  EXPECT_EQ(notice->text(), "此版本暂不提供「自动报销」");
  window->resize(900, 600);
  shootBoth(*window, QStringLiteral("office-centre-expense"));

  const struct {
    const char* what;
    QHash<QString, bool> flags;
    QStringList rows;
    QString selected;
    OfficeCenterView::Tool tool;
  } steps[] = {
      {"expense off", {{"office_auto_expense", false}}, all.mid(1), "ppt_generate",
       OfficeCenterView::Tool::presentation},
      {"presentation off too", {{"office_auto_expense", false}, {"office_ppt", false}}, all.mid(2),
       "blueprint_generate", OfficeCenterView::Tool::blueprint},
      {"everything off keeps the tool",
       {{"office_auto_expense", false}, {"office_ppt", false}, {"office_blueprint", false},
        {"office_travel", false}},
       {}, "blueprint_generate", OfficeCenterView::Tool::blueprint},
      {"flags absent", {}, all, "blueprint_generate", OfficeCenterView::Tool::blueprint},
  };
  for (const auto& step : steps) {
    setFlags(step.flags);
    EXPECT_EQ(rowNames(*centre), step.rows) << step.what;
    EXPECT_EQ(chat->selectedCapabilityId(), step.selected) << step.what;
    EXPECT_EQ(centre->shownTool(), step.tool) << step.what;
    EXPECT_EQ(centre->capabilityList()->showsNoneText(), step.rows.isEmpty()) << step.what;
  }

  // A click picks the tool; an unknown id shows the presentation tool until the list repairs it.
  centre->capabilityList()->rows().at(3)->click();
  EXPECT_EQ(chat->selectedCapabilityId(), "travel_plan");
  EXPECT_EQ(qobject_cast<UnavailableNotice*>(centre->toolWidget())->text(), "此版本暂不提供「出差规划」");
  EXPECT_EQ(OfficeCenterView::toolFor("anything"), OfficeCenterView::Tool::presentation);
}

TEST_F(OfficeCenterViewTest, EachToolComesFromItsMakerAndThePresentationPanesTakeTheirWidths) {
  chat->setSelectedCapabilityId(QStringLiteral("travel_plan"));
  int travelMade = 0;
  OfficeCenterView::Makers makers;
  makers.travel = [&] {
    ++travelMade;
    auto* made = new QLabel(QStringLiteral("出差助手"));
    made->setObjectName(QStringLiteral("madeTravel"));
    return made;
  };
  OfficeCenterView* centre = makeCentre(std::move(makers));
  EXPECT_EQ(centre->toolWidget()->objectName(), "madeTravel");
  EXPECT_EQ(travelMade, 1);
  chat->setSelectedCapabilityId(QStringLiteral("blueprint_generate"));
  EXPECT_EQ(qobject_cast<UnavailableNotice*>(centre->toolWidget())->text(), "此版本暂不提供「蓝图生成」");
  shootBoth(*window, QStringLiteral("office-centre-blueprint"));

  chat->setSelectedCapabilityId(QStringLiteral("ppt_generate"));
  PPTChatView* page = centre->chatPage();
  ASSERT_TRUE(page);
  EXPECT_TRUE(OfficeCenterView::isShown(page));
  EXPECT_FALSE(OfficeCenterView::isShown(centre->deckPane()));
  EXPECT_FALSE(OfficeCenterView::isShown(centre->historyPane()));
  EXPECT_GE(page->width(), 300);

  chat->setShowSessionHistory(true);
  ASSERT_TRUE(waitUntil([&] { return settledAt(centre->historyPane(), 200); }));
  chat->setIsSwissActive(true);
  ASSERT_TRUE(waitUntil([&] { return settledAt(page, 220); }));
  ASSERT_TRUE(waitUntil([&] { return OfficeCenterView::isShown(centre->deckPane()); }));
  EXPECT_GE(centre->deckPane()->width(), 560);
  // The history stays the rightmost pane.
  EXPECT_GT(centre->historyPane()->x(), centre->deckPane()->x());
  shootBoth(*window, QStringLiteral("office-centre-ppt"));

  decks->setIsEditing(true);
  ASSERT_TRUE(waitUntil([&] { QApplication::processEvents(); return page->isHidden(); }));
  decks->setIsEditing(false);
  chat->setIsSwissActive(false);
  chat->setShowSessionHistory(false);
  ASSERT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    return centre->historyPane()->isHidden() && centre->deckPane()->isHidden() && !page->isHidden();
  }));
  EXPECT_EQ(page->minimumWidth(), 300);

  // Another tool and back: a fresh travel view, and the chat page starts afresh too. The new
  // tool fades in over 0.2 seconds, easing out, and then draws without an effect.
  chat->setSelectedCapabilityId(QStringLiteral("travel_plan"));
  EXPECT_EQ(travelMade, 2);
  EXPECT_FALSE(centre->chatPage());
  auto* fading = qobject_cast<QGraphicsOpacityEffect*>(centre->toolWidget()->graphicsEffect());
  ASSERT_TRUE(fading);
  auto* fade = fading->findChild<QPropertyAnimation*>(QStringLiteral("toolFade"));
  ASSERT_TRUE(fade);
  EXPECT_EQ(fade->duration(), 200);
  EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::OutCubic);
  EXPECT_EQ(fade->endValue().toDouble(), 1.0);
  EXPECT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    return !centre->toolWidget()->graphicsEffect();
  }));
}

// At the window's smallest the centre gets 659 points beside the sidebar and its divider; with a
// deck shown the deck page gives way so that the chat, its send button and the deck stay in view.
TEST_F(OfficeCenterViewTest, AtTheSmallestWindowTheDeckGivesWayAndEverythingStaysInView) {
  chat->setSelectedCapabilityId(QStringLiteral("ppt_generate"));
  OfficeCenterView* centre = makeCentre();
  PPTChatView* page = centre->chatPage();
  ASSERT_TRUE(page);
  chat->setIsSwissActive(true);
  ASSERT_TRUE(waitUntil([&] { return settledAt(page, OfficeCenterView::narrowChatWidth); }));
  window->resize(659, 560);
  ASSERT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    return centre->width() == 659 && OfficeCenterView::isShown(centre->deckPane());
  }));
  EXPECT_TRUE(liesInside(*page, *centre));
  EXPECT_TRUE(liesInside(*page->sendButton(), *centre));
  EXPECT_TRUE(liesInside(*centre->deckPane(), *centre));
  // With room the deck page has at least its full minimum.
  window->resize(1200, 720);
  ASSERT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    return centre->deckPane()->width() >= OfficeCenterView::deckMinWidth;
  }));
}

}  // namespace
