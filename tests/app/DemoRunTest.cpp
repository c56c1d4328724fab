// The app's services and main window against the demo service, driven with QTest as a user
// would: phone sign-in with the demo code, the team picked, a message typed and sent, and a
// tool-calling reply whose calls go over the push socket.
#include "DemoService.h"
#include "account/LoginActionButton.h"
#include "account/LoginView.h"
#include "account/TenantPickerSheet.h"
#include "app/AppServices.h"
#include "app/ChatColumnView.h"
#include "app/FeatureServices.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/wiring/Wiring.h"
#include "chat/composer/ChatComposerView.h"
#include "chat/composer/PasteAwareTextView.h"
#include "chat/engine/CardOutcomes.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/Conversation.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "chat/ui/ConfirmActionCard.h"
#include "chat/ui/FileChangeCard.h"
#include "core/ConfigManager.h"
#include "office/presentation/PPTService.h"
#include "platform/DeploymentSettings.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "support/BuildPaths.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"
#include "workspace/skills/SkillStoreService.h"
#include "workspace/skills/SkillsFolder.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

template <typename T>
T* visibleChild(const QString& name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    if (auto* found = top->findChild<T*>(name); found && found->isVisible()) return found;
    if (top->objectName() == name)
      if (auto* self = qobject_cast<T*>(top)) return self;
  }
  return nullptr;
}

// The shown assistant reply of the current conversation, once it finished streaming.
QString finishedReply(WebSocketChatService& engine) {
  const QList<ChatMessage> messages = engine.messages();
  if (messages.isEmpty() || messages.constLast().role != ChatMessage::Role::assistant ||
      messages.constLast().isStreaming)
    return {};
  return messages.constLast().text;
}

// The app's services against `demo`, wired as the program wires them, with the app's own
// message column.
std::unique_ptr<AppServices> wiredApp(const DemoService& demo) {
  auto app = std::make_unique<AppServices>(
      DeploymentSettings::pointingAt(demo.baseURL(), demo.webSocketURL()),
      std::make_unique<MemoryCredentialStore>());
  app->makeThemeManager();
  Wiring::wireAll(*app);
  app->settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  return app;
}

// Shows the window, signs in by phone with the README's code and takes the first of the two
// teams (unless the profile has picked one before: `picksTeam` false).
void showAndSignIn(MainWindow& window, AppServices& app, bool picksTeam = true) {
  window.resize(1280, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Phone sign-in with the README's code.
  auto* tabs = window.findChild<LoginView*>();
  ASSERT_NE(tabs, nullptr);
  tabs->selectTab(LoginView::LoginTab::phone);
  QLineEdit* phone = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (phone = visibleChild<QLineEdit>("phone-field")); }));
  QTest::keyClicks(phone, QStringLiteral("13800138000"));
  auto* sendCode = visibleChild<QAbstractButton>("send-code-button");
  ASSERT_NE(sendCode, nullptr);
  QTest::mouseClick(sendCode, Qt::LeftButton);
  // The code field opens once the service answered the send.
  QLineEdit* code = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    code = visibleChild<QLineEdit>("code-field");
    return code && code->isEnabled();
  }));
  QTest::keyClicks(code, QStringLiteral("123456"));
  QTest::keyClick(code, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return app.state().isAuthenticated(); }, 10s)) <<
      [&] {
        auto* error = visibleChild<QLabel>("error-text");
        return (error ? error->text() : QStringLiteral("no error shown")) +
               " phone=" + phone->text() + " code=" + code->text() +
               " login=" + QString::number(visibleChild<QWidget>("login-button")->isEnabled());
      }()
          .toStdString();

  // Two teams: the picker asks, and the first is taken.
  if (!picksTeam) return;
  TenantPickerSheet* picker = nullptr;
  ASSERT_TRUE(
      waitUntil([&] { return (picker = visibleChild<TenantPickerSheet>("tenant-picker")); }, 10s));
  QTest::mouseClick(picker->confirmButton(), Qt::LeftButton);
}

// Types `text` into the chat column's composer and sends it with Return; the composer, none when
// the column does not show.
PasteAwareTextView* typeAndSend(MainWindow& window, const QString& text) {
  auto* column = window.findChild<ChatColumnView*>();
  if (!column || !waitUntil([&] { return column->isVisible(); })) return nullptr;
  PasteAwareTextView* editor = column->composer()->editor();
  editor->setFocus();
  editor->insertPlainText(text);
  QTest::keyClick(editor, Qt::Key_Return);
  return editor;
}

TEST(DemoRun, SignsInSendsAMessageAndAnswersTheToolCalls) {
  const QJsonObject scenario = DemoService::readScenario(
      QString::fromStdString(velto::test::buildPath(VELTO_DEMO_SCENARIO)), nullptr);
  ASSERT_FALSE(scenario.isEmpty());
  // The folder the newest conversation is bound to, as `scripts/run --demo` makes one in the
  // demo's home.
  QTemporaryDir folder{QDir::homePath() + QStringLiteral("/folder-XXXXXX")};
  ASSERT_TRUE(folder.isValid());
  {
    QFile readme(folder.filePath(QStringLiteral("README.md")));
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
    readme.write("# 演示文件夹\n\n这里的文件供演示使用。\n");
  }
  DemoService demo(scenario, folder.path());
  ASSERT_TRUE(demo.start());
  auto app = wiredApp(demo);
  // Bound on this computer, as `scripts/run --demo` records it.
  ASSERT_TRUE(app->sessionFolders().localFolders().remember(folder.path()));
  MainWindow window(*app, app->updates(), true);
  ASSERT_NO_FATAL_FAILURE(showAndSignIn(window, *app));
  ASSERT_TRUE(waitUntil([&] { return !app->conversations().conversations().isEmpty(); }, 10s));
  EXPECT_EQ(app->conversations().conversations().size(), 30);

  // A message typed and sent streams the scripted table back.
  PasteAwareTextView* editor = typeAndSend(window, QStringLiteral("给我一个表格和代码"));
  ASSERT_NE(editor, nullptr);
  WebSocketChatService& engine = app->chatEngine();
  ASSERT_TRUE(waitUntil([&] { return finishedReply(engine).contains("| 渠道 |"); }, 30s));
  EXPECT_TRUE(finishedReply(engine).contains("```python"));

  // In the conversation bound to the folder, the folder reply's calls reach the app over the
  // push socket, act on the folder and the stream goes on after each answer.
  ASSERT_TRUE(waitUntil(
      [&] { return engine.connectionState().kind == WSConnectionState::Kind::connected; }, 10s));
  const QList<Conversation> listed = app->conversations().conversations();
  const auto bound = std::find_if(listed.begin(), listed.end(), [](const Conversation& row) {
    return row.id == QLatin1String("demo-folder");
  });
  ASSERT_NE(bound, listed.end());
  app->conversations().switchConversation(*bound);
  ASSERT_TRUE(waitUntil(
      [&] { return engine.currentSessionId() == std::optional<QString>(bound->id); }, 10s));
  editor->insertPlainText(QStringLiteral("看看我的文件"));
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(
      waitUntil([&] { return finishedReply(engine).contains("velto-demo-notes.md"); }, 30s));
  QStringList tools;
  for (const ThinkingStep& step : engine.messages().constLast().thinkingSteps)
    if (step.toolName) tools.append(*step.toolName);
  tools.removeDuplicates();
  // The folder's own check comes first in a folder-bound conversation.
  EXPECT_EQ(tools, (QStringList{"check_folder_changes", "file_list", "file_read", "file_write"}));
  QFile notes(folder.filePath(QStringLiteral("velto-demo-notes.md")));
  ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(notes.readAll()).startsWith(QStringLiteral("# 演示笔记")));

  // What the agent did to the folder stays in the conversation after a sign-out and a sign-in:
  // the file-change card "velto-demo-notes.md 新建" and the gists of the steps, though the
  // caches went and the service's history carries neither.
  const auto shownRound = [&](const char* when) {
    SCOPED_TRACE(when);
    const auto fileCardShown = [&] {
      for (const FileChangeCard* card : window.findChildren<FileChangeCard*>())
        if (card->isVisible() &&
            card->shownTexts().contains(QStringLiteral("velto-demo-notes.md")) &&
            card->shownTexts().contains(QStringLiteral("新建")))
          return true;
      return false;
    };
    ASSERT_TRUE(waitUntil(fileCardShown, 30s)) << "the file-change card";
    QStringList gists;
    for (const ContentBlock& block : engine.messages().constLast().contentBlocks)
      if (block.toolStep && block.toolStep->toolResult && !block.toolStep->toolResult->isEmpty())
        gists.append(block.toolStep->toolName.value_or(QString()));
    EXPECT_TRUE(gists.contains(QStringLiteral("file_list"))) << gists.join(u',').toStdString();
    EXPECT_TRUE(gists.contains(QStringLiteral("file_write"))) << gists.join(u',').toStdString();
  };
  ASSERT_NO_FATAL_FAILURE(shownRound("as it ended"));
  app->state().logout();
  ASSERT_TRUE(waitUntil([&] { return !app->state().isAuthenticated(); }));
  ASSERT_NO_FATAL_FAILURE(showAndSignIn(window, *app));
  ASSERT_TRUE(waitUntil([&] { return !app->conversations().conversations().isEmpty(); }, 10s));
  for (const Conversation& row : app->conversations().conversations())
    if (row.id == QLatin1String("demo-folder")) app->conversations().switchConversation(row);
  ASSERT_TRUE(waitUntil(
      [&] {
        return engine.currentSessionId() == std::optional<QString>(QStringLiteral("demo-folder")) &&
               finishedReply(engine).contains("velto-demo-notes.md");
      },
      10s));
  ASSERT_NO_FATAL_FAILURE(shownRound("after a sign-out and a sign-in"));
  engine.stop();
}

// The confirmation card of the shown reply that has one, once the conversation shows it.
std::optional<std::pair<ChatMessage, ContentBlock>> shownCard(WebSocketChatService& engine) {
  for (const ChatMessage& message : engine.messages())
    for (const ContentBlock& block : message.contentBlocks)
      if (block.confirmAction && !message.isStreaming) return std::pair(message, block);
  return std::nullopt;
}

// 发送 → 确认 in a new conversation; then a sign-out and a sign-in, a switch to the other team and
// back, and the next launch: each time the conversation, given back by the demo's history once
// the caches were emptied, shows its card "已执行", and the book holds it for the account.
TEST(DemoRun, AConfirmedSendStaysDoneAfterSignOutTeamSwitchAndRelaunch) {
  const QJsonObject scenario = DemoService::readScenario(
      QString::fromStdString(velto::test::buildPath(VELTO_DEMO_SCENARIO)), nullptr);
  ASSERT_FALSE(scenario.isEmpty());
  DemoService demo(scenario);
  ASSERT_TRUE(demo.start());
  QString sessionId;
  // The conversation, once shown again, draws its card "已执行" for the account and team that
  // pressed it, and for any other one settled with no live 确认.
  const auto shows = [&](AppServices& app, MainWindow& window, const char* when, bool pressedHere) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(waitUntil(
        [&] {
          const QList<Conversation> listed = app.conversations().conversations();
          return std::any_of(listed.begin(), listed.end(),
                             [&](const Conversation& row) { return row.id == sessionId; });
        },
        10s));
    for (const Conversation& row : app.conversations().conversations())
      if (row.id == sessionId) app.conversations().switchConversation(row);
    WebSocketChatService& engine = app.chatEngine();
    ASSERT_TRUE(waitUntil([&] { return shownCard(engine).has_value(); }, 10s))
        << "the conversation shows its card again";
    const auto [message, block] = *shownCard(engine);
    EXPECT_EQ(app.cardOutcomes()->confirm(CardOutcomes::keyOf(block)).state,
              pressedHere ? CardOutcomes::Confirm::State::succeeded
                          : CardOutcomes::Confirm::State::pending);
    EXPECT_TRUE(waitUntil([&] {
      const ConfirmActionCard* card = nullptr;
      for (const ConfirmActionCard* shown : window.findChildren<ConfirmActionCard*>())
        if (shown->isVisible()) card = shown;
      if (!card || card->confirmEnabled()) return false;
      return pressedHere ? card->state() == ConfirmActionCard::CardState::succeeded &&
                               card->shownTexts().contains(QStringLiteral("已执行"))
                         : card->state() == ConfirmActionCard::CardState::unrecorded &&
                               card->shownTexts().contains(QStringLiteral(
                                   "此操作的结果未在本机记录，如需执行，请重新向我发起该操作"));
    }));
  };
  const auto readsDone = [&](AppServices& app, MainWindow& window, const char* when) {
    shows(app, window, when, true);
  };
  {
    auto app = wiredApp(demo);
    MainWindow window(*app, app->updates(), true);
    ASSERT_NO_FATAL_FAILURE(showAndSignIn(window, *app));
    const std::optional<QString> team = app->config().tenantCode();
    ASSERT_TRUE(team);
    ASSERT_TRUE(waitUntil([&] { return !app->conversations().conversations().isEmpty(); }, 10s));
    ASSERT_NE(typeAndSend(window, QStringLiteral("帮我发送邮件")), nullptr);
    WebSocketChatService& engine = app->chatEngine();
    ASSERT_TRUE(waitUntil([&] { return shownCard(engine).has_value(); }, 30s));
    sessionId = engine.currentSessionId().value_or(QString());
    ASSERT_FALSE(sessionId.isEmpty());
    ConfirmActionCard* card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (ConfirmActionCard* shown : window.findChildren<ConfirmActionCard*>())
        if (shown->isVisible()) card = shown;
      return card != nullptr;
    }));
    card->confirm();
    ASSERT_TRUE(
        waitUntil([&] { return card->state() == ConfirmActionCard::CardState::succeeded; }, 10s));
    // The confirmation's continuation answers before the account leaves.
    ASSERT_TRUE(waitUntil([&] { return !engine.isPending(); }, 30s));

    app->state().logout();
    ASSERT_TRUE(waitUntil([&] { return !app->state().isAuthenticated(); }));
    ASSERT_NO_FATAL_FAILURE(showAndSignIn(window, *app));
    ASSERT_NO_FATAL_FAILURE(readsDone(*app, window, "signed in again"));

    const QString other =
        *team == QLatin1String("demo") ? QStringLiteral("demo-lab") : QStringLiteral("demo");
    for (const QString& code : {other, *team}) {
      app->state().switchTenant(code, code);
      ASSERT_TRUE(waitUntil(
          [&] {
            return app->config().tenantCode() == std::optional<QString>(code) &&
                   !app->state().isSwitchingTenant();
          },
          10s));
      // The demo shows the same conversation to every team; the other one has no record of it.
      if (code == other) ASSERT_NO_FATAL_FAILURE(shows(*app, window, "in the other team", false));
    }
    ASSERT_NO_FATAL_FAILURE(readsDone(*app, window, "switched away and back"));
    engine.stop();
  }
  // The next launch signs in again (the credential store lived in memory), in the team it left.
  auto app = wiredApp(demo);
  MainWindow window(*app, app->updates(), true);
  ASSERT_NO_FATAL_FAILURE(showAndSignIn(window, *app, false));
  ASSERT_NO_FATAL_FAILURE(readsDone(*app, window, "the next launch"));
  // With VELTO_SCREENSHOT_DIR set, the window as the user meets the conversation, in both themes.
  if (const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR"); !dir.isEmpty()) {
    for (const bool dark : {false, true}) {
      app->theme().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      window.grab().save(QDir(dir).filePath(dark ? "demo-card-done-after-sign-out-dark.png"
                                                 : "demo-card-done-after-sign-out-light.png"));
    }
    app->theme().setThemeMode(ThemeMode::light);
  }
  app->chatEngine().stop();
}

}  // namespace

namespace {

// The demo's catalogue as the skill centre fetches it, and one of its packages installed into
// the skills folder of the test's HOME.
TEST(DemoRun, TheDemoCatalogueListsSkillsAndInstallsOne) {
  const QJsonObject scenario = DemoService::readScenario(
      QString::fromStdString(velto::test::buildPath(VELTO_DEMO_SCENARIO)), nullptr);
  ASSERT_FALSE(scenario.isEmpty());
  DemoService demo(scenario);
  ASSERT_TRUE(demo.start());
  auto app = std::make_unique<AppServices>(
      DeploymentSettings::pointingAt(demo.baseURL(), demo.webSocketURL()),
      std::make_unique<MemoryCredentialStore>());
  SkillStoreService& store = app->skillStore();
  store.fetchCatalog();
  ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
  ASSERT_EQ(store.errorMessage(), std::nullopt);
  ASSERT_EQ(store.catalog().size(), 3);
  EXPECT_EQ(store.catalog().first().id, QStringLiteral("weather-report"));

  std::optional<std::optional<SkillError>> outcome;
  store.install(store.catalog().first(),
                [&outcome](const std::optional<SkillError>& error) { outcome = error; });
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
  EXPECT_FALSE(outcome->has_value()) << outcome->value().description().toStdString();
  const QString folder = SkillsFolder::skillPath(QStringLiteral("weather-report"));
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/skill.yaml")).isFile());
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/run.sh")).isExecutable());
  EXPECT_TRUE(store.installedSkillIds().contains(QStringLiteral("weather-report")));
}

// The scenario with server deck generation on: once signed in the presentation chat takes the
// server road, and a ppt link's outline reference fills its draft with the scenario's outline.
TEST(DemoRun, TheServerDecksScenarioTakesTheServerRoadAndFillsAnOutline) {
  const QJsonObject scenario = DemoService::readScenario(
      QString::fromStdString(velto::test::buildPath(VELTO_DEMO_SERVER_DECKS_SCENARIO)), nullptr);
  ASSERT_FALSE(scenario.isEmpty());
  DemoService demo(scenario);
  ASSERT_TRUE(demo.start());
  auto app = wiredApp(demo);
  MainWindow window(*app, app->updates(), true);
  ASSERT_NO_FATAL_FAILURE(showAndSignIn(window, *app));

  PPTService& chat = app->features().presentationChat();
  // The team's cached configuration, which the chat reads before each deck, turns the road on.
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::optional<FeatureConfig> cached = app->featureConfig().cachedConfig();
        return cached && FeatureConfigService::isEnabled(FeatureKey::officePptServerGen, *cached);
      },
      10s));
  chat.startServerTaskFromLink({}, std::nullopt, QStringLiteral("demo-q3-review"));
  EXPECT_TRUE(waitUntil(
      [&] {
        return chat.pendingInputDraft().value_or(QString()).startsWith(
            QStringLiteral("第三季度经营复盘"));
      },
      10s))
      << chat.pendingInputDraft().value_or(QStringLiteral("<none>")).toStdString();
  app->chatEngine().stop();
}

}  // namespace
