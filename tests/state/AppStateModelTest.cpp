#include "AppStateTestBed.h"

#include "api/ParamPanelPush.h"
#include "support/AwaitCompletion.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaProperty>
#include <QSignalSpy>

namespace {

using namespace std::chrono_literals;
class AppStateModel : public AppStateTestBed {
 protected:
  std::pair<std::chrono::milliseconds, std::function<void()>> pendingGreeting;
};

TEST_F(AppStateModel, FieldsArePropertiesThatNotifyOnlyOnChange) {
  const QMetaObject* meta = state->metaObject();
  const int index = meta->indexOfProperty("tenantName");
  ASSERT_GE(index, 0);
  ASSERT_TRUE(meta->property(index).hasNotifySignal());
  QSignalSpy spy(state.get(), &AppState::tenantNameChanged);
  state->setTenantName(QStringLiteral("Acme"));
  state->setTenantName(QStringLiteral("Acme"));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(meta->property(index).read(state.get()).value<std::optional<QString>>(), "Acme");
  EXPECT_TRUE(state->isCheckingAuth());
  EXPECT_TRUE(state->feishuAvailable());
  EXPECT_EQ(state->selfPersonaWebPath(), "/persona");
  EXPECT_EQ(state->assetLibraryWebPath(), "/assetLibrary?inbox=0");
  EXPECT_EQ(state->featureConfig(), FeatureConfig::empty());
}

TEST_F(AppStateModel, BubbleDisappearsAtTheEarliestPendingHide) {
  state->showBubble("a", BubbleColor::info, 0);
  advance(60s);
  EXPECT_TRUE(state->showBubble());

  state->showBubble("b", BubbleColor::info, 3);
  advance(2s);
  state->showBubble("c", BubbleColor::error, 3);
  EXPECT_EQ(state->bubbleMessage(), "c");
  EXPECT_EQ(state->bubbleColor(), BubbleColor::error);
  advance(999ms);
  EXPECT_TRUE(state->showBubble());
  advance(1ms);
  EXPECT_FALSE(state->showBubble());
}

TEST_F(AppStateModel, GreetingWaitsUntilTenSecondsAfterStart) {
  const struct {
    std::chrono::milliseconds calledAfterStart;
    std::chrono::milliseconds shownAfterCall;
  } cases[] = {{3s, 7s}, {30s, 0s}, {10s, 0s}};
  for (const auto& c : cases) {
    state = std::make_unique<AppState>(
        *config, keychain, *client, *features, *settings, usageSession, clock,
        [this](std::chrono::milliseconds delay, std::function<void()> step) {
          pendingGreeting = {delay, std::move(step)};
        });
    clock.advanceMSecs(c.calledAfterStart.count());
    state->setUserName(QStringLiteral(""));
    state->showGreeting();
    EXPECT_EQ(pendingGreeting.first, c.shownAfterCall);
    pendingGreeting.second();
    EXPECT_EQ(state->bubbleMessage(), "你好， 👋\n等待任务触发中...");
    EXPECT_EQ(state->bubbleColor(), BubbleColor::success);
  }
  state->setUserName(std::nullopt);
  state->showGreeting();
  pendingGreeting.second();
  EXPECT_EQ(state->bubbleMessage(), "你好 👋\n等待任务触发中...");
}

TEST_F(AppStateModel, CloseAllCentersClearsEveryCentreAndPage) {
  const QList<void (AppState::*)(const bool&)> flags = {
      &AppState::setShowingPreferences,     &AppState::setShowingSkillStore,
      &AppState::setShowingDesignCenter,    &AppState::setShowingSceneHall,
      &AppState::setShowingDataAnalysis,    &AppState::setShowingOfficeCenter,
      &AppState::setShowingUsageCenter,     &AppState::setShowingCanvas,
      &AppState::setShowingKnowledgeCenter, &AppState::setShowingAssetLibrary,
      &AppState::setShowingCloudDocInbox,   &AppState::setShowingPatternCenter,
      &AppState::setShowingPelkoTasks,      &AppState::setShowingSelfPersona,
      &AppState::setShowingProjectsCenter,  &AppState::setShowingExpertsCenter,
      &AppState::setShowingMyTodos};
  for (auto set : flags) (state.get()->*set)(true);
  state->setOpenedProjectId(QStringLiteral("p"));
  state->setOpenedExpertId(QStringLiteral("e"));
  state->setOpenedCompanyProjectId(QStringLiteral("c"));
  state->setPreviewZoomed(true);
  EXPECT_FALSE(state->noCenterOpen());

  state->closeAllCenters();
  EXPECT_TRUE(state->noCenterOpen());
  EXPECT_FALSE(state->showingMyTodos());
  EXPECT_FALSE(state->openedCompanyProjectId());
  EXPECT_FALSE(state->openedProjectId() || state->openedExpertId());
  // The settings page was closed, not opened: the zoom stays.
  EXPECT_TRUE(state->previewZoomed());

  for (auto set : flags) {
    state->closeAllCenters();
    (state.get()->*set)(true);
    EXPECT_EQ(state->noCenterOpen(), set == &AppState::setShowingMyTodos);
  }
  state->closeAllCenters();
  state->setOpenedCompanyProjectId(QStringLiteral("c"));
  EXPECT_TRUE(state->noCenterOpen());
}

TEST_F(AppStateModel, ShowingPreferencesClearsTheZoomOnlyWhenShown) {
  state->setPreviewZoomed(true);
  state->setShowingPreferences(false);
  EXPECT_TRUE(state->previewZoomed());
  state->setShowingPreferences(true);
  EXPECT_FALSE(state->previewZoomed());
  state->setPreviewZoomed(true);
  state->setShowingPreferences(true);
  EXPECT_FALSE(state->previewZoomed());
}

TEST_F(AppStateModel, FeishuBindOpensTheSettingsAtTheBinding) {
  recordNeighbours();
  state->setShowingCanvas(true);
  state->setPreviewZoomed(true);
  state->setFeishuBindPromptTenant(QStringLiteral("acme"));
  state->openSettingsForFeishuBind();
  EXPECT_FALSE(state->showingCanvas());
  EXPECT_TRUE(state->showingPreferences());
  EXPECT_FALSE(state->previewZoomed());
  EXPECT_EQ(state->preferencesJumpTab(), "general");
  EXPECT_TRUE(state->settingsFocusFeishuBind());
  EXPECT_FALSE(state->feishuBindPromptTenant());
  EXPECT_EQ(calls, QStringList({"activateApp"}));

  // Already in the settings: the other centres are left as they are.
  state->setShowingCanvas(true);
  state->openSettingsForFeishuBind();
  EXPECT_TRUE(state->showingCanvas());
}

TEST_F(AppStateModel, OpeningOperationsLeaveOneCentreOpen) {
  recordNeighbours();
  state->setShowingDesignCenter(true);
  state->openDocInbox(QStringLiteral("/assetLibrary?inbox=1&doc=3"));
  EXPECT_FALSE(state->showingDesignCenter());
  EXPECT_TRUE(state->showingAssetLibrary());
  EXPECT_TRUE(state->showingCloudDocInbox());
  EXPECT_EQ(state->assetLibraryWebPath(), "/assetLibrary?inbox=1&doc=3");
  state->openDocInbox(QStringLiteral("/assetLibrary?inbox=0"));
  EXPECT_TRUE(state->showingAssetLibrary());
  EXPECT_FALSE(state->showingCloudDocInbox());

  state->openCompanyProject(QStringLiteral("cp1"));
  EXPECT_FALSE(state->showingAssetLibrary());
  EXPECT_TRUE(state->showingProjectsCenter());
  EXPECT_EQ(state->openedCompanyProjectId(), "cp1");

  state->openMyTodos();
  EXPECT_TRUE(state->showingMyTodos());
  EXPECT_FALSE(state->openedCompanyProjectId());
  FakeAppStateNeighbours::of(*state).hasCompanyProjects = [] { return true; };
  state->openMyTodos();
  EXPECT_EQ(calls, QStringList({"openLibraryPage /assetLibrary?inbox=1&doc=3",
                                "openLibraryPage /assetLibrary?inbox=0",
                                "openProjectsPage /my/todos force"}));
}

TEST_F(AppStateModel, PelkoTasksFollowTheirFlag) {
  recordNeighbours();
  FakeAppStateNeighbours::of(*state).assistantTasksRoute = [](const std::optional<QString>& id) {
    return QStringLiteral("/persona?tab=pelko") + (id ? "&task=" + *id : QString());
  };
  FeatureConfig off;
  off.features = {{QStringLiteral("tab_pelko_tasks"), false}};
  state->setFeatureConfig(off);
  state->setShowingCanvas(true);
  state->openPelkoTasks();
  EXPECT_TRUE(state->showingCanvas());
  EXPECT_FALSE(state->showingPelkoTasks());
  EXPECT_EQ(state->bubbleMessage(), "「Pelko的活儿」在当前公司没有开通");
  EXPECT_TRUE(
      log.taggedMessages().contains("AppState: 打开Pelko被门控 tab_pelko_tasks 挡下 taskId=-"));
  EXPECT_TRUE(calls.isEmpty());

  state->setFeatureConfig(FeatureConfig::empty());
  state->openPelkoTasks(QStringLiteral("t9"));
  EXPECT_FALSE(state->showingCanvas());
  EXPECT_TRUE(state->showingPelkoTasks());
  EXPECT_EQ(state->selfPersonaWebPath(), "/persona?tab=pelko&task=t9");
  EXPECT_EQ(calls, QStringList({"openPersonaPage /persona?tab=pelko&task=t9", "loadPelkoBoard"}));
}

TEST_F(AppStateModel, PelkoTasksWithoutARouteHookKeepTheTaskId) {
  recordNeighbours();
  FakeAppStateNeighbours::of(*state).assistantTasksRoute = nullptr;
  const struct {
    std::optional<QString> taskId;
    const char* route;
  } cases[] = {
      {std::nullopt, "/persona?tab=pelko"},
      {QStringLiteral(" \t"), "/persona?tab=pelko"},
      {QStringLiteral(" t-1 "), "/persona?tab=pelko&task=t-1"},
      {QStringLiteral("a.b_c~9"), "/persona?tab=pelko&task=a.b_c~9"},
      {QStringLiteral("x&tab=y/z#w"), "/persona?tab=pelko&task=x%26tab%3Dy%2Fz%23w"},
      {QStringLiteral("任务 1"), "/persona?tab=pelko&task=%E4%BB%BB%E5%8A%A1%201"},
  };
  for (const auto& c : cases) {
    calls.clear();
    state->openPelkoTasks(c.taskId);
    EXPECT_EQ(state->selfPersonaWebPath(), c.route) << c.route;
    EXPECT_EQ(calls.value(0), QStringLiteral("openPersonaPage ") + c.route);
  }
}

TEST_F(AppStateModel, FilePreviewOfAMissingFileNamesIt) {
  settings->setValue(QStringLiteral("side_panel_container"), false);
  state->openFilePreview(QStringLiteral("~/gone/报告.docx"));
  EXPECT_EQ(state->bubbleMessage(), "文件打不开：已被移动或删除\n报告.docx");
  EXPECT_FALSE(state->previewFilePath());

  const QString path = folder.filePath(QStringLiteral("a.txt"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  state->setPreviewSourceMode(true);
  state->openFilePreview(path);
  EXPECT_EQ(state->previewFilePath(), path);
  EXPECT_FALSE(state->previewSourceMode());
  state->setPreviewZoomed(true);
  state->closeFilePreview();
  EXPECT_FALSE(state->previewFilePath());
  EXPECT_FALSE(state->previewZoomed());

  // With the side panel, the panel decides; a refusal changes nothing here.
  settings->remove(QStringLiteral("side_panel_container"));
  QStringList opened;
  bool accept = false;
  FakeAppStateNeighbours::of(*state).openSidePanelFilePreview = [&](const QString& p) {
    opened.append(p);
    return accept;
  };
  state->setPreviewSourceMode(true);
  state->openFilePreview(path);
  EXPECT_TRUE(state->previewSourceMode());
  accept = true;
  state->openFilePreview(path);
  EXPECT_FALSE(state->previewSourceMode());
  EXPECT_EQ(opened, QStringList({path, path}));
  EXPECT_FALSE(state->previewFilePath());
}

TEST_F(AppStateModel, DraftsKeepTheEightNewest) {
  state->saveChatDraft(std::nullopt, "x", {});
  state->saveChatDraft(QString(), "x", {});
  EXPECT_TRUE(state->chatDrafts().isEmpty());
  EXPECT_EQ(state->chatDraftSeq, 0);

  for (int i = 1; i <= 8; ++i) state->saveChatDraft(QString("s%1").arg(i), "t", {});
  state->saveChatDraft(QStringLiteral("s1"), "again", {});  // s1 becomes the newest
  state->saveChatDraft(QStringLiteral("s9"), "t", {});
  QStringList keys = state->chatDrafts().keys();
  EXPECT_EQ(keys, QStringList({"s1", "s3", "s4", "s5", "s6", "s7", "s8", "s9"}));
  EXPECT_EQ(state->chatDrafts().value("s1").seq, 9);
  EXPECT_EQ(state->chatDrafts().value("s9").seq, 10);

  state->saveChatDraft(QStringLiteral("s3"), " \n\t ", {});
  EXPECT_FALSE(state->chatDrafts().contains("s3"));
  MessageImage image;
  image.id = QStringLiteral("img");
  state->saveChatDraft(QStringLiteral("s3"), " \n ", {image});
  EXPECT_EQ(state->chatDrafts().value("s3"), (ChatDraft{" \n ", {image}, 11}));
}

TEST_F(AppStateModel, ParamPanelPushInstallsTheForcedSkill) {
  config->setTenantCode(QStringLiteral("acme"));
  fake.on("GET", "/client/scene-hall/skill",
          FakeReply::envelope(QJsonObject{{"id", "poster"},
                                          {"name", "海报"},
                                          {"params", QJsonArray()},
                                          {"prompt_hint", "写点什么"}}));
  ParamPanelPush push;
  push.skill = QStringLiteral("poster");
  push.prefilled = {{"size", "A4"}};
  Completion<> fellBack;
  state->handleParamPanelPush(push, QStringLiteral("sess"), fellBack.receiver());
  ASSERT_TRUE(
      settle([&] { return state->pendingForcedSkill().has_value() || fellBack.arrived(); }));
  ASSERT_TRUE(state->pendingForcedSkill());
  const ForcedSkill skill = *state->pendingForcedSkill();
  EXPECT_EQ(skill.id, "poster");
  EXPECT_EQ(skill.name, "海报");
  EXPECT_EQ(skill.sessionId, "sess");
  EXPECT_EQ(skill.prefill, push.prefilled);
  EXPECT_FALSE(skill.handoffDraft);
  EXPECT_FALSE(skill.intentId.isEmpty());
}

TEST_F(AppStateModel, UnknownSkillRunsTheFallback) {
  ParamPanelPush push;
  push.skill = QStringLiteral("missing");
  Completion<> fellBack;
  state->handleParamPanelPush(push, std::nullopt, fellBack.receiver());
  ASSERT_TRUE(settle([&] { return fellBack.arrived(); }));
  EXPECT_FALSE(state->pendingForcedSkill());
  EXPECT_TRUE(
      log.taggedMessages().contains("Chat: ⚠️ param_panel 技能不在目录：missing"));
}

TEST_F(AppStateModel, AuthorizedAppsAndRecoveredSends) {
  EXPECT_FALSE(state->isAppAuthorized("com.any.app"));
  state->setAuthorizedApps({"com.a"});
  EXPECT_TRUE(state->isAppAuthorized("com.a"));
  EXPECT_FALSE(state->isAppAuthorized("com.b"));

  QSignalSpy spy(state.get(), &AppState::officeSendRecovered);
  state->postOfficeSendRecovered(QStringLiteral("s1"));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), "s1");
}

TEST_F(AppStateModel, RecoveredOfficeDraftsJoinUnderTheirScopeAndSession) {
  MessageImage first;
  first.id = QStringLiteral("img-1");
  MessageImage second;
  second.id = QStringLiteral("img-2");
  state->recoverOfficeDraft(QStringLiteral("acme\nu1"), QStringLiteral("s1"),
                            QStringLiteral("第一段"), {first});
  state->recoverOfficeDraft(QStringLiteral("acme\nu1"), QStringLiteral("s1"),
                            QStringLiteral("第二段"), {first, second});
  state->recoverOfficeDraft(QStringLiteral("acme\nu1"), QStringLiteral("s2"),
                            QStringLiteral("别的会话"), {});

  // The key is the SHA-256 of the compact JSON pair, as the chat panel looks it up.
  const QString key = QString::fromLatin1(
      QCryptographicHash::hash(R"(["acme\nu1","s1"])", QCryptographicHash::Sha256).toHex());
  ASSERT_TRUE(state->officeDraftRecovery.entries.contains(key));
  const auto& entry = state->officeDraftRecovery.entries[key];
  EXPECT_EQ(entry.text, QStringLiteral("第一段\n\n第二段"));
  ASSERT_EQ(entry.attachments.size(), 2);
  EXPECT_EQ(entry.attachments[1].id, QStringLiteral("img-2"));
  EXPECT_EQ(state->officeDraftRecovery.entries.size(), 2);
}

}  // namespace
