// The chat panel's wiring: the experts it shows follow the sidebar's experts service, the
// engine's requests read the cloud-PC consent (a new conversation, or a turn into a session the
// server named, takes the pending one), and a column's panel views are made ready to be placed.
// With VELTO_SCREENSHOT_DIR set the expert's empty state is drawn in light and dark.
#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/MainWindowView.h"
#include "app/wiring/Chat.h"
#include "chat/composer/AttachmentMenu.h"
#include "chat/composer/ComposerModel.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineDriver.h"
#include "chat/sessions/ConversationService.h"
#include "chat/ui/ChatEmptyStateView.h"
#include "chat/ui/ChatHeaderBar.h"
#include "chat/ui/CloudPCConsent.h"
#include "chat/ui/PanelExperts.h"
#include "core/ConfigManager.h"
#include "platform/SettingsStore.h"
#include "sidebar/SidebarServices.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"
#include "workspace/experts/ExpertService.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonArray>
#include <QTest>

#include <memory>

namespace {

using ChatPanelWiringTest = AppServicesTestBed;

TEST_F(ChatPanelWiringTest, ThePanelShowsTheExpertsOfTheServiceWithTheirQuestions) {
  fake.on("GET", "/api/native/experts",
          FakeReply::json(QJsonObject{
              {"experts", QJsonArray{QJsonObject{
                              {"expert_id", "e1"},
                              {"name", "财务专家"},
                              {"icon", "chart"},
                              {"description", "预算与报销"},
                              {"suggested_questions", QJsonArray{"本月预算还剩多少？", "  ", 7,
                                                                 " 报销要走哪些步骤 "}}}}}}));
  AppServices& app = wiredServices();
  app.sidebar().experts().loadExperts(0);
  PanelExperts& experts = app.features().chatPanelExperts();
  ASSERT_TRUE(waitUntil([&] { return !experts.experts().isEmpty(); }, FakeService::kDefaultWait));
  const PanelExpert& made = experts.experts()[0];
  EXPECT_EQ(made.symbolName, "chart.bar");
  EXPECT_EQ(made.suggestedQuestions, (QStringList{"本月预算还剩多少？", " 报销要走哪些步骤 "}));
  EXPECT_FALSE(made.suggestedQuestionPool);

  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s1"));
  app.state().setActiveAgentId(QStringLiteral("e1"));
  Wiring::ChatPanelWidgets widgets = Wiring::makeChatPanelWidgets(app);
  ASSERT_TRUE(widgets.headerBar && widgets.emptyState && widgets.pendingAttachments &&
              widgets.cloudPCChip && widgets.attachmentMenu);
  auto* empty = static_cast<ChatEmptyStateView*>(widgets.emptyState);
  empty->resize(760, 600);
  empty->show();
  EXPECT_EQ(empty->mode(), ChatEmptyStateView::Mode::expert);
  EXPECT_EQ(empty->cardTexts().size(), 2);
  // A picked prompt fills the composer of the shown session; nothing is sent.
  QAbstractButton* card = nullptr;
  for (QAbstractButton* button : empty->widget()->findChildren<QAbstractButton*>())
    if (button->text() == "本月预算还剩多少？") card = button;
  ASSERT_NE(card, nullptr);
  QTest::mouseClick(card, Qt::LeftButton);
  EXPECT_EQ(app.features().composer().inputText(), "本月预算还剩多少？");

  if (const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR"); !folder.isEmpty()) {
    QDir().mkpath(folder);
    for (const auto& [mode, name] :
         {std::pair{ThemeMode::light, "light"}, std::pair{ThemeMode::dark, "dark"}}) {
      app.theme().setThemeMode(mode);
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
      empty->grab().save(folder + "/empty-state-wired-expert-" + name + ".png");
    }
  }
  for (QWidget* widget :
       {widgets.headerBar, widgets.emptyState, widgets.pendingAttachments, widgets.cloudPCChip})
    delete widget;
  delete widgets.attachmentMenu;
}

TEST_F(ChatPanelWiringTest, TheEnginesRequestsReadTheCloudPCConsent) {
  AppServices& app = wiredServices();
  ASSERT_TRUE(app.chatEngine().cloudPCConsent().isBound());
  const auto hook = [&app](const QString& sessionId) {
    return app.chatEngine().cloudPCConsent()->consent(sessionId);
  };
  EXPECT_EQ(hook(QStringLiteral("s1")), std::nullopt);
  app.features().cloudPCConsent().setConsent(true, QStringLiteral("s1"));
  EXPECT_EQ(hook(QStringLiteral("s1")), true);
  EXPECT_EQ(hook(QStringLiteral("s2")), std::nullopt);
}

TEST_F(ChatPanelWiringTest, ANewConversationTakesThePendingCloudPCConsent) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-p"));
  AppServices& app = wiredServices();
  app.config().setDeviceId(QStringLiteral("device-p"));
  app.config().setUserUnionId(QStringLiteral("on_p"));
  fake.on("POST", "/api/native/sessions",
          FakeReply::json(QJsonObject{{"id", "new-p"},
                                      {"title", "新对话"},
                                      {"updated_at", "2024-05-01T00:00:00Z"},
                                      {"created_at", "2024-05-01T00:00:00Z"}}));
  CloudPCConsent& consent = app.features().cloudPCConsent();
  consent.setConsent(false, std::nullopt);
  bool made = false;
  app.conversations().createConversation(
      std::nullopt, std::nullopt,
      [&made](const std::optional<Conversation>& created) { made = created.has_value(); });
  ASSERT_TRUE(waitUntil([&] { return made; }));
  EXPECT_EQ(app.chatEngine().currentSessionId(), QStringLiteral("new-p"));
  EXPECT_EQ(app.chatEngine().cloudPCConsent()->consent(QStringLiteral("new-p")), false);
  EXPECT_EQ(consent.consent(std::nullopt), std::nullopt);
}

TEST_F(ChatPanelWiringTest, ATurnIntoASessionTheServerNamedTakesThePendingCloudPCConsent) {
  AppServices& app = wiredServices();
  CloudPCConsent& consent = app.features().cloudPCConsent();
  consent.setConsent(true, std::nullopt);
  // The server's "session_id" push made this session current; no conversation was created.
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("pushed-1"));
  EXPECT_EQ(consent.consent(QStringLiteral("pushed-1")), std::nullopt);
  ComposerModel& composer = app.features().composer();
  bool dispatched = false;
  QObject::connect(&composer, &ComposerModel::turnDispatched, [&] { dispatched = true; });
  composer.setInputText(QStringLiteral("用云电脑查一下"));
  composer.submitInput();
  ASSERT_TRUE(dispatched);
  EXPECT_EQ(consent.consent(QStringLiteral("pushed-1")), true);
  EXPECT_EQ(consent.consent(std::nullopt), std::nullopt);
}

// The header's session-list toggle hides and shows the main window's sidebar, and says which
// it will do next, whichever way the flag was flipped.
TEST_F(ChatPanelWiringTest, TheHeadersSessionListToggleHidesAndShowsTheSidebar) {
  AppServices& app = wiredServices();
  app.settings().setValue(MainWindowView::sidebarVisibleKey, true);
  Wiring::ChatPanelWidgets widgets = Wiring::makeChatPanelWidgets(app);
  QWidget owner;
  for (QWidget* made :
       {widgets.headerBar, widgets.emptyState, widgets.pendingAttachments, widgets.cloudPCChip})
    if (made) made->setParent(&owner);
  auto* header = static_cast<ChatHeaderBar*>(widgets.headerBar);
  EXPECT_TRUE(header->sidebarVisible());
  header->sidebarToggle()->click();
  EXPECT_FALSE(app.settings().value(MainWindowView::sidebarVisibleKey, true).toBool());
  EXPECT_FALSE(header->sidebarVisible());
  header->sidebarToggle()->click();
  EXPECT_TRUE(app.settings().value(MainWindowView::sidebarVisibleKey, false).toBool());
  app.settings().setValue(MainWindowView::sidebarVisibleKey, false);
  EXPECT_FALSE(header->sidebarVisible());
}

}  // namespace
