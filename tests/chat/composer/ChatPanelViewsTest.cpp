// The chat panel's views around the list and the composer, driven as the user drives them:
// the empty state, the header bar, the pending attachment cards, the cloud-PC chip and the
// attachment menu with its expert page. With VELTO_SCREENSHOT_DIR set each view is also
// drawn in light and dark.
#include "chat/composer/AttachmentMenu.h"
#include "chat/composer/AttachmentPreviewCard.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/ComposerTestBed.h"
#include "chat/composer/PendingAttachmentStrip.h"
#include "chat/engine/EngineDriver.h"
#include "chat/sessions/ArtifactService.h"
#include "chat/sessions/ContainerService.h"
#include "chat/ui/AttachmentMenuRow.h"
#include "chat/ui/ChatEmptyStateView.h"
#include "chat/ui/ChatHeaderBar.h"
#include "chat/ui/CloudPCChip.h"
#include "chat/ui/CloudPCConsent.h"
#include "chat/ui/CloudPCResume.h"
#include "chat/ui/HeaderProjectFiles.h"
#include "chat/ui/PanelExperts.h"
#include "core/Background.h"
#include "ui/PopupFaceCheck.h"
#include "ui/ThemeManager.h"

#include <QBuffer>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Draws `view` in light and dark into VELTO_SCREENSHOT_DIR as <name>-light.png and -dark.png.
void drawLightAndDark(QWidget& view, const QString& name, QSize size = {}) {
  const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  ThemeManager& theme = ThemeManager::shared();
  const ThemeMode before = theme.themeMode();
  for (const auto& [mode, suffix] :
       {std::pair{ThemeMode::light, "light"}, std::pair{ThemeMode::dark, "dark"}}) {
    theme.setThemeMode(mode);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    if (size.isValid()) view.resize(size);
    QPixmap picture(view.size() * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(theme.panelBackground());
    view.render(&picture);
    picture.save(folder + u'/' + name + u'-' + QLatin1String(suffix) + ".png");
  }
  theme.setThemeMode(before);
  QCoreApplication::processEvents();
}

PanelExpert expert(const QString& id, const QString& name, const QString& description = {},
                   const QString& sensitivity = {}) {
  PanelExpert made;
  made.expertId = id;
  made.name = name;
  if (!description.isNull()) made.description = description;
  if (!sensitivity.isNull()) made.sensitivity = sensitivity;
  made.symbolName = QStringLiteral("chart.bar");
  return made;
}

// The header's file source, reduced to counting the folder's plain files; the popup is an
// empty frame that deletes itself on close, like the real one.
class FolderFileCount : public HeaderProjectFiles {
 public:
  void load(const QString& folder, bool) override {
    total_ = QDir(folder).entryList(QDir::Files).size();
    emit totalChanged();
  }
  qint64 total() const override { return total_; }
  QWidget* popUp(const QString&, QWidget* anchor) override {
    auto* popup = new QFrame(anchor, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->show();
    return popup;
  }

 private:
  qint64 total_ = 0;
};

class ChatPanelViewsTest : public ComposerTestBed {
 protected:
  void SetUp() override {
    ComposerTestBed::SetUp();
    signIn();
    config->setTenantCode(QStringLiteral("tenant-1"));
    containers = std::make_unique<ContainerService>(*client, session, *folders, clock);
    artifacts = std::make_unique<ArtifactService>(*client, session);
    // No shuffle: the sampled questions keep their order, so the cards can be named.
    experts = std::make_unique<PanelExperts>([](QStringList&) {});
    consent = std::make_unique<CloudPCConsent>(*settings);
    resume = std::make_unique<CloudPCResume>(CloudPCResume::Environment{
        .endpoint = *client,
        .session = session,
        .engine = *engine,
        .state = *state,
        .consent = *consent,
    });
    skills = std::make_unique<ComposerSkills>(ComposerSkills::Environment{
        .client = *client,
        .state = *state,
        .engine = *engine,
        .conversations = *conversations,
        .composer = *model,
    });
  }
  void TearDown() override {
    skills.reset();
    resume.reset();
    artifacts.reset();
    containers.reset();
    ComposerTestBed::TearDown();
  }

  void loadFeatures(const QJsonObject& flags, const QStringList& starters) {
    fake.on("GET", "/client/feature-config",
            FakeReply::json(
                QJsonObject{{"code", 0},
                            {"data", flags},
                            {"starter_suggestions", QJsonArray::fromStringList(starters)}}));
    bool done = false;
    state->loadFeatureConfig([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, FakeService::kDefaultWait));
  }
  void loadProjects(const QJsonArray& containersJson) {
    fake.on("GET", "/api/native/containers",
            FakeReply::json(QJsonObject{{"containers", containersJson}}));
    containers->loadProjects();
    ASSERT_TRUE(
        waitUntil([&] { return !containers->projects().isEmpty(); }, FakeService::kDefaultWait));
  }
  ChatEmptyStateView::Environment emptyEnv() {
    return {*state, *containers, *experts, *engine, ThemeManager::shared()};
  }
  ChatHeaderBar::Environment headerEnv() {
    return {*state,     *engine,   *conversations,         *containers, *experts,
            *artifacts, *settings, ThemeManager::shared(), &folderFiles};
  }
  AttachmentMenu::Environment menuEnv() {
    return {.composer = *model,
            .skills = *skills,
            .engine = *engine,
            .state = *state,
            .conversations = *conversations,
            .experts = *experts,
            .consent = *consent,
            .resume = *resume,
            .theme = ThemeManager::shared(),
            .chooseFiles = [this] { return chosenFiles; },
            .reloadExperts = [this] { ++expertReloads; }};
  }
  // Puts the pointer on `target` as a user would, whatever an earlier test left: its window is
  // on screen first (a pointer moved onto a window not yet exposed reaches no widget), and the
  // pointer comes from outside that window (a move to where it already is sends no event).
  static void hover(QWidget* target) {
    QWidget* window = target->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QCursor::setPos(window->frameGeometry().bottomRight() + QPoint(40, 40));
    QTest::mouseMove(target);
  }
  template <typename T>
  static QList<T*> visibleChildren(QWidget& root) {
    QList<T*> found;
    for (T* child : root.findChildren<T*>())
      if (child->isVisibleTo(&root)) found.append(child);
    return found;
  }
  static QStringList cardNames(QWidget& root) {
    QStringList names;
    for (QAbstractButton* button : visibleChildren<QAbstractButton>(root))
      if (!button->objectName().startsWith(u's')) names.append(button->text());
    return names;
  }

  std::unique_ptr<ContainerService> containers;
  std::unique_ptr<ArtifactService> artifacts;
  std::unique_ptr<PanelExperts> experts;
  std::unique_ptr<CloudPCConsent> consent;
  std::unique_ptr<CloudPCResume> resume;
  std::unique_ptr<ComposerSkills> skills;
  FolderFileCount folderFiles;
  QStringList chosenFiles;
  int expertReloads = 0;
};

// ---- Empty state ---------------------------------------------------------------------------

TEST_F(ChatPanelViewsTest, EmptyStateGreetsAPlainChatWithTheTenantsStartersAndTheSceneHall) {
  const QStringList starters{"一", "二", "三", "四", "五"};
  loadFeatures({}, starters);
  ASSERT_EQ(state->featureConfig().starterSuggestions, starters);
  QStringList tapped;
  ChatEmptyStateView view(emptyEnv(), [&](const QString& text) { tapped.append(text); });
  view.resize(760, 640);
  view.show();
  EXPECT_EQ(view.mode(), ChatEmptyStateView::Mode::plain);
  EXPECT_EQ(view.greetingTitle(), "你好！我是 Velto AI助手");
  EXPECT_EQ(view.greetingSubtitle(), "有什么可以帮你的？");
  EXPECT_EQ(view.heading(), "试试问我");
  EXPECT_EQ(view.topGap(), 56);
  EXPECT_EQ(view.cardTexts(), starters);  // all five, the view caps nothing
  EXPECT_TRUE(view.showsSceneHallLink());
  drawLightAndDark(view, "empty-state-plain");

  QAbstractButton* third = nullptr;
  for (QAbstractButton* button : view.widget()->findChildren<QAbstractButton*>())
    if (button->text() == "三") third = button;
  ASSERT_NE(third, nullptr);
  hover(third);
  EXPECT_EQ(view.hoveredSuggestion(), "三");
  QTest::mouseClick(third, Qt::LeftButton);
  EXPECT_EQ(tapped, QStringList{"三"});

  state->setShowingPreferences(true);
  auto* link = view.widget()->findChild<QAbstractButton*>("sceneHallLink");
  ASSERT_NE(link, nullptr);
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_TRUE(state->showingSceneHall());
  EXPECT_FALSE(state->showingPreferences());
  EXPECT_EQ(tapped.size(), 1);  // the link fills no prompt
}

// Starters of every length from a short phrase to two lines: the cards come out as even as a
// grid, and a wrapped text never leaves one character alone on its last line.
TEST_F(ChatPanelViewsTest, EmptyStateCardsAreEvenAndNeverLeaveACharacterAlone) {
  const QString phrase =
      QStringLiteral("帮我把这份会议纪要整理成待办清单，按负责人分组并标出截止日期");
  QStringList starters;
  for (qsizetype length = 6; length <= 24; ++length) starters.append(phrase.first(length));
  loadFeatures({}, starters);
  ChatEmptyStateView view(emptyEnv(), {});
  view.resize(760, 640);
  view.show();
  QCoreApplication::processEvents();
  QList<QAbstractButton*> cards;
  for (QAbstractButton* button : view.widget()->findChildren<QAbstractButton*>())
    if (starters.contains(button->text())) cards.append(button);
  ASSERT_EQ(cards.size(), starters.size());
  for (QAbstractButton* card : cards) {
    EXPECT_EQ(card->height(), cards.first()->height()) << card->text().toStdString();
    EXPECT_EQ(card->width(), cards.first()->width()) << card->text().toStdString();
    const QStringList lines =
        ChatEmptyStateView::promptCardLines(card->text(), card->font(), card->width());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.join(QString()), card->text());
    if (lines.size() > 1)
      EXPECT_GE(lines.last().trimmed().size(), 2) << lines.join(u'|').toStdString();
  }
  view.resize(760, 900);
  drawLightAndDark(view, "empty-state-starter-cards-even");
}

TEST_F(ChatPanelViewsTest, EmptyStateFallsBackToBuiltInPromptsAndHidesTheLinkByFlag) {
  loadFeatures({{"tab_scene_hall", false}}, {});
  ChatEmptyStateView view(emptyEnv(), {});
  EXPECT_EQ(view.cardTexts(), ChatEmptyStateView::builtInPrompts());
  EXPECT_FALSE(view.showsSceneHallLink());
  EXPECT_EQ(view.widget()->findChild<QAbstractButton*>("sceneHallLink"), nullptr);
}

TEST_F(ChatPanelViewsTest, EmptyStateFollowsTheProjectAndTheExpertOfTheSession) {
  ChatEmptyStateView view(emptyEnv(), {});
  view.resize(760, 640);
  view.show();
  state->setActiveContainerId(QStringLiteral(""));
  EXPECT_EQ(view.mode(), ChatEmptyStateView::Mode::plain);  // an empty id is no project

  experts->setExperts({expert("e1", "财务专家", "", ""), [] {
                         PanelExpert e = expert("e2", "法务专家", "合同审阅");
                         e.suggestedQuestions = {"问一", "问二", "问一", "", "问三"};
                         return e;
                       }()});
  state->setActiveAgentId(QStringLiteral("e1"));
  EXPECT_EQ(view.mode(), ChatEmptyStateView::Mode::expert);
  EXPECT_EQ(view.greetingTitle(), "财务专家");
  EXPECT_EQ(view.greetingSubtitle(), "把要决策的问题交给我，我用专业框架帮你拆解");
  EXPECT_EQ(view.cardTexts(), ChatEmptyStateView::builtInExpertPrompts());
  state->setActiveAgentId(QStringLiteral("e2"));
  EXPECT_EQ(view.greetingSubtitle(), "合同审阅");
  EXPECT_EQ(view.heading(), "可以这样问我");
  EXPECT_EQ(view.cardTexts(), (QStringList{"问一", "问二", "问三"}));
  EXPECT_FALSE(view.showsSceneHallLink());
  EXPECT_EQ(view.topGap(), 44);
  QCoreApplication::processEvents();
  drawLightAndDark(view, "empty-state-expert");

  // A project that is not loaded yet counts only once the list arrives; it then wins.
  state->setActiveContainerId(QStringLiteral("p1"));
  EXPECT_EQ(view.mode(), ChatEmptyStateView::Mode::expert);
  loadProjects({QJsonObject{
      {"id", "p1"}, {"type", "project"}, {"name", "季度报表"}, {"folder_path", "/work/p1"}}});
  EXPECT_EQ(view.mode(), ChatEmptyStateView::Mode::project);
  EXPECT_EQ(view.greetingTitle(), "季度报表");
  EXPECT_EQ(view.heading(), "在这个项目里可以试试");
  ASSERT_EQ(view.cardTexts().size(), 4);
  EXPECT_FALSE(view.showsSceneHallLink());
  QCoreApplication::processEvents();
  QStringList tapped;
  ChatEmptyStateView folderView(emptyEnv(), [&](const QString& text) { tapped.append(text); });
  folderView.resize(760, 640);
  folderView.show();
  for (QAbstractButton* button : folderView.widget()->findChildren<QAbstractButton*>())
    if (button->text() == "把这里的多个表格合并汇总成一张")
      QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(tapped, QStringList{"把这里的多个表格合并汇总成一张"});
  drawLightAndDark(folderView, "empty-state-project");
}

TEST_F(ChatPanelViewsTest, EmptyStateWithAForcedSkillShowsOnlyTheGreeting) {
  ChatEmptyStateView view(emptyEnv(), {});
  ForcedSkill skill;
  skill.name = QStringLiteral("周报");
  state->setPendingForcedSkill(skill);
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.heading().isEmpty());
  EXPECT_TRUE(view.cardTexts().isEmpty());
  EXPECT_FALSE(view.showsSceneHallLink());
  EXPECT_EQ(view.widget()->findChild<QLabel*>("suggestionHeading"), nullptr);
}

TEST(PanelExpertsSample, IsKeptPerSessionAndExpertAndAnEmptySampleIsNotKept) {
  int shuffles = 0;
  PanelExperts experts([&](QStringList& list) {
    ++shuffles;
    std::reverse(list.begin(), list.end());
  });
  PanelExpert e = expert("e1", "专家");
  e.suggestedQuestions = {"s1"};
  e.suggestedQuestionPool = QStringList{"a", "b", "c", "d", "e", "a"};
  EXPECT_EQ(experts.sampledQuestions(e, QStringLiteral("s")), (QStringList{"e", "d", "c", "b"}));
  e.suggestedQuestionPool = QStringList{"x"};
  EXPECT_EQ(experts.sampledQuestions(e, QStringLiteral("s")), (QStringList{"e", "d", "c", "b"}));
  EXPECT_EQ(experts.sampledQuestions(e, std::nullopt), QStringList{"x"});
  e.suggestedQuestionPool = QStringList{};
  EXPECT_EQ(experts.sampledQuestions(e, QStringLiteral("t")), QStringList{"s1"});
  PanelExpert empty = expert("e2", "空");
  EXPECT_TRUE(experts.sampledQuestions(empty, QStringLiteral("s")).isEmpty());
  empty.suggestedQuestions = {"later"};
  EXPECT_EQ(experts.sampledQuestions(empty, QStringLiteral("s")), QStringList{"later"});
  for (int i = 0; i < PanelExperts::sampleMemory; ++i)
    experts.sampledQuestions(empty, QString::number(i));
  e.suggestedQuestionPool = QStringList{"new"};
  // The oldest samples were dropped to keep 200: the first session draws again.
  EXPECT_EQ(experts.sampledQuestions(e, QStringLiteral("s")), QStringList{"new"});
}

// ---- Header bar ----------------------------------------------------------------------------

TEST_F(ChatPanelViewsTest, HeaderNamesTheSessionAndLeadsBackToItsProjectAndExpert) {
  ChatHeaderBar bar(headerEnv());
  bar.resize(900, 44);
  bar.show();
  EXPECT_EQ(bar.titleText(), "Velto");
  EXPECT_TRUE(bar.titleIsPlaceholder());
  EXPECT_FALSE(bar.backToProject()->isVisibleTo(&bar));
  EXPECT_TRUE(bar.trailingPlaceholder()->isVisibleTo(&bar));  // no folder, no documents

  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s-unknown"));
  EXPECT_EQ(bar.titleText(), "Velto");  // not listed yet: the faded product name
  state->setActiveContainerId(QStringLiteral(""));
  state->setActiveAgentId(QStringLiteral(""));
  EXPECT_FALSE(bar.backToProject()->isVisibleTo(&bar));
  EXPECT_FALSE(bar.backToExpert()->isVisibleTo(&bar));

  state->setActiveContainerId(QStringLiteral("p9"));
  experts->setExperts({expert("e1", "   ")});
  state->setActiveAgentId(QStringLiteral("e1"));
  EXPECT_TRUE(bar.backToProject()->isVisibleTo(&bar));
  EXPECT_EQ(bar.backToProject()->text(), "项目");
  EXPECT_EQ(bar.backToExpert()->text(), "专家");
  EXPECT_EQ(bar.backToExpert()->toolTip(), "返回专家的会话列表");
  QTest::mouseClick(bar.backToProject(), Qt::LeftButton);
  EXPECT_EQ(state->openedProjectId(), "p9");
  QTest::mouseClick(bar.backToExpert(), Qt::LeftButton);
  EXPECT_EQ(state->openedExpertId(), "e1");

  bool requested = true;
  QObject::connect(&bar, &ChatHeaderBar::sidebarVisibleRequested,
                   [&](bool visible) { requested = visible; });
  EXPECT_EQ(bar.sidebarToggle()->toolTip(), "收起会话列表");
  QTest::mouseClick(bar.sidebarToggle(), Qt::LeftButton);
  EXPECT_FALSE(requested);
  bar.setSidebarVisible(false);
  EXPECT_EQ(bar.sidebarToggle()->toolTip(), "展开会话列表");
  // The window buttons stand at the right of the title strip, so a hidden sidebar leaves the
  // header's left edge as it is.
  EXPECT_EQ(bar.layout()->contentsMargins().left(), 12);
  drawLightAndDark(bar, "header-bar-back");
}

TEST_F(ChatPanelViewsTest, HeaderSwitchesBackToTheWebChatAndCountsProjectFilesAndDocuments) {
  QTemporaryDir folder{QDir::homePath() + QStringLiteral("/folder-XXXXXX")};
  for (const char* name : {"a.txt", "b.md"}) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }
  QDir(folder.path()).mkdir(".hidden");
  settings->setValue(ChatHeaderBar::nativeFallbackKey, true);
  Conversation listed;
  listed.id = QStringLiteral("s1");
  listed.folderPath = folder.path();
  // Bound on this computer.
  ASSERT_TRUE(folders->localFolders().remember(folder.path()));
  conversations->setConversations({listed});
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s1"));

  ChatHeaderBar bar(headerEnv());
  bar.resize(900, 44);
  bar.show();
  EXPECT_EQ(bar.titleText(), "新对话");
  EXPECT_EQ(bar.currentFolderPath(), folder.path());
  ASSERT_TRUE(waitUntil([&] { return folderFiles.total() == 2; }, FakeService::kDefaultWait));
  EXPECT_EQ(bar.projectFilesChip()->text(), "2");
  EXPECT_FALSE(bar.trailingPlaceholder()->isVisibleTo(&bar));  // a folder: nothing trails
  EXPECT_FALSE(bar.artifactsChip()->isVisibleTo(&bar));

  ASSERT_TRUE(bar.webChatSwitch()->isVisibleTo(&bar));
  QTest::mouseClick(bar.webChatSwitch(), Qt::LeftButton);
  EXPECT_FALSE(bar.webChatSwitch()->isVisibleTo(&bar));
  EXPECT_FALSE(settings->value(ChatHeaderBar::nativeFallbackKey).toBool());
  EXPECT_EQ(engine->currentSessionId(), "s1");  // the session is left as it was

  QTest::mouseClick(bar.projectFilesChip(), Qt::LeftButton);
  EXPECT_TRUE(bar.showProjectFiles());
  ASSERT_NE(bar.projectFilesPopover(), nullptr);
  EXPECT_TRUE(bar.projectFilesPopover()->isVisible());
  // A turn ends while the popover is open: the list is read again in place.
  QFile third(folder.filePath("c.csv"));
  ASSERT_TRUE(third.open(QIODevice::WriteOnly));
  third.close();
  EngineDriver::shown(*engine).setIsPending(true);
  EngineDriver::shown(*engine).setIsPending(false);
  ASSERT_TRUE(waitUntil([&] { return folderFiles.total() == 3; }, FakeService::kDefaultWait));
  EXPECT_EQ(bar.projectFilesChip()->text(), "3");
  bar.projectFilesPopover()->close();
  ASSERT_TRUE(waitUntil([&] { return !bar.showProjectFiles(); }, FakeService::kDefaultWait));

  artifacts->setItems({ArtifactItem{}, ArtifactItem{}});
  EXPECT_TRUE(bar.artifactsChip()->isVisibleTo(&bar));
  EXPECT_EQ(bar.artifactsChip()->text(), "2");
  bool shown = false;
  QObject::connect(&bar, &ChatHeaderBar::showArtifactsChanged, [&](bool value) { shown = value; });
  QTest::mouseClick(bar.artifactsChip(), Qt::LeftButton);
  EXPECT_TRUE(shown);
  settings->setValue(ChatHeaderBar::nativeFallbackKey, true);
  drawLightAndDark(bar, "header-bar-counters");
}

// ---- Pending attachment cards --------------------------------------------------------------

TEST_F(ChatPanelViewsTest, PendingCardsShowEveryKindAndRemoveTheirOwnAttachment) {
  QImage picture(80, 40, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  QList<MessageAttachment> pending;
  pending.append(MessageAttachment::make({.data =
                                              [&] {
                                                QByteArray png;
                                                QBuffer buffer(&png);
                                                buffer.open(QIODevice::WriteOnly);
                                                picture.save(&buffer, "PNG");
                                                return png;
                                              }(),
                                          .mimeType = "image/png",
                                          .fileName = QStringLiteral("shot.png")}));
  const QList<std::pair<QString, QString>> files{
      {"季度报表.xlsx", ""}, {"合同.docx", ""}, {"汇报.pptx", ""}, {"发票.pdf", ""},
      {"readme.md", ""},     {"main.py", ""},   {"包.zip", ""},    {"录音.m4a", ""},
      {"clip.mov", ""},      {"blob.bin", ""}};
  for (const auto& [name, mime] : files)
    pending.append(MessageAttachment::make(
        {.data = QByteArray(2048, 'x'), .mimeType = mime, .fileName = name}));
  MessageAttachment remote = MessageAttachment::make({.mimeType = "application/pdf"});
  remote.image.remoteSize = 1'500'000;
  pending.append(remote);
  model->setPendingAttachments(pending);

  PendingAttachmentStrip strip(*model, ThemeManager::shared());
  strip.show();
  ASSERT_EQ(strip.cards().size(), pending.size());
  EXPECT_TRUE(strip.cards()[0]->isThumbnail());
  EXPECT_EQ(strip.cards()[0]->size(), QSize(56, 56));
  EXPECT_EQ(AttachmentPreviewCard::detailText(strip.cards()[1]->attachment().image),
            "电子表格 · 2 KB");
  EXPECT_EQ(AttachmentPreviewCard::detailText(remote.image), "PDF · 1.5 MB");
  EXPECT_EQ(AttachmentPreviewCard::titleText(remote.image), "PDF");
  EXPECT_EQ(strip.cards().last()->toolTip(), "PDF");
  for (AttachmentPreviewCard* card : strip.cards()) {
    EXPECT_EQ(card->height(), 56);
    EXPECT_LE(card->width(), 10 + 34 + 10 + 150 + 12 + 10);
  }
  MessageAttachment imageWithoutPreview = MessageAttachment::make({.mimeType = "image/heic"});
  imageWithoutPreview.preview.reset();
  EXPECT_EQ(AttachmentPreviewCard::detailText(imageWithoutPreview.image), "图片");
  drawLightAndDark(strip, "pending-attachments", QSize(1400, 64));

  AttachmentPreviewCard* pdf = strip.cards()[4];
  EXPECT_EQ(pdf->removeButton()->toolTip(), "移除附件");
  hover(pdf);
  EXPECT_TRUE(pdf->hovered());
  const QString removed = pdf->attachment().image.id;
  QTest::mouseClick(pdf->removeButton(), Qt::LeftButton);
  ASSERT_EQ(model->pendingAttachments().size(), pending.size() - 1);
  for (const MessageAttachment& left : model->pendingAttachments())
    EXPECT_NE(left.image.id, removed);
  model->setPendingAttachments({});
  EXPECT_FALSE(strip.isVisibleTo(strip.parentWidget() ? strip.parentWidget() : &strip) &&
               !strip.cards().isEmpty());
}

// ---- Cloud-PC chip and the attachment menu -------------------------------------------------

TEST_F(ChatPanelViewsTest, TheChipFollowsTheConsentAndItsCloseWithdrawsIt) {
  CloudPCChip chip(*consent, *engine, ThemeManager::shared());
  EXPECT_FALSE(chip.shouldShow());
  consent->setConsent(true, std::nullopt);  // no session yet: the pending consent
  EXPECT_TRUE(chip.isVisibleTo(&chip));
  drawLightAndDark(chip, "cloud-pc-chip");
  QTest::mouseClick(chip.closeButton(), Qt::LeftButton);
  EXPECT_EQ(consent->consent(std::nullopt), false);
  EXPECT_FALSE(chip.shouldShow());
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s1"));
  consent->setConsent(true, QStringLiteral("s1"));
  EXPECT_TRUE(chip.shouldShow());
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s2"));
  EXPECT_FALSE(chip.shouldShow());
}

TEST_F(ChatPanelViewsTest, TheMenuOffersFilesSkillsTheCloudPCAndExperts) {
  AttachmentMenu menu(menuEnv());
  QStringList titles;
  const auto readTitles = [&] {
    titles.clear();
    for (AttachmentMenuRow* row : menu.rows()) titles.append(row->content().title);
    return titles;
  };
  EXPECT_EQ(readTitles(), (QStringList{"添加附件", "引用技能", "云电脑"}));
  experts->setExperts({expert("e1", "财务专家")});
  menu.rebuild();
  EXPECT_EQ(readTitles(), (QStringList{"添加附件", "引用技能", "云电脑", "我的专家"}));
  // In that expert's own session it is not offered, and neither is its page.
  state->setActiveAgentId(QStringLiteral(" e1\t"));
  menu.rebuild();
  EXPECT_EQ(readTitles(), (QStringList{"添加附件", "引用技能", "云电脑"}));

  // No session: the consent row even with the consent on; its switch writes the pending one.
  AttachmentMenuRow* cloud = menu.rows()[2];
  ASSERT_NE(cloud->switchButton(), nullptr);
  QTest::mouseClick(cloud->switchButton(), Qt::LeftButton);
  EXPECT_EQ(consent->consent(std::nullopt), true);
  menu.rebuild();
  EXPECT_EQ(menu.rows()[2]->content().title, "云电脑");

  // With a session whose consent is on, the row reopens its cloud PC.
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s1"));
  consent->setConsent(true, QStringLiteral("s1"));
  menu.rebuild();
  EXPECT_EQ(menu.rows()[2]->content().title, "重新打开云电脑");
  auto gate = newGate();
  fake.on("POST", CloudPCResume::path,
          {FakeReply::stream({R"({"ok":true,"running":true})"}, "application/json").gatedBy(gate)});
  menu.showAt({100, 100});
  QTest::mouseClick(menu.rows()[2], Qt::LeftButton);
  EXPECT_FALSE(menu.isShown());
  EXPECT_TRUE(resume->resuming());
  menu.rebuild();
  EXPECT_EQ(menu.rows()[2]->content().title, "正在查找云电脑…");
  menu.showAt({100, 100});
  QTest::mouseClick(menu.rows()[2], Qt::LeftButton);  // a second click sends nothing more
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return !resume->resuming(); }, FakeService::kDefaultWait));
  EXPECT_EQ(requestsTo(CloudPCResume::path).size(), 1);
  menu.rebuild();
  drawLightAndDark(menu, "attachment-menu-main");
  // A pop-up window: without a compositor it has no shadow, and its border sets it apart.
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    ThemeManager::shared().setThemeMode(mode);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    expectKitPopupFace(menu, ThemeManager::shared().currentTheme());
  }
  ThemeManager::shared().setThemeMode(ThemeMode::light);
}

TEST_F(ChatPanelViewsTest, TheFileRowClosesFirstThenAttachesTheChosenFiles) {
  QTemporaryDir folder;
  QFile file(folder.filePath("报告.pdf"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("%PDF-1.4");
  file.close();
  chosenFiles = {folder.filePath("报告.pdf"), folder.filePath("missing.txt")};
  AttachmentMenu menu(menuEnv());
  menu.showAt({50, 50});
  QTest::mouseClick(menu.rows()[0], Qt::LeftButton);
  EXPECT_FALSE(menu.isShown());
  EXPECT_TRUE(model->pendingAttachments().isEmpty());  // runs after the popover closed
  ASSERT_TRUE(waitForAttachments(1));
  // Both files' reads have ended and what they found has reached the main thread.
  ASSERT_TRUE(backgroundThreadPool(BackgroundPool::ui).waitForDone(5000));
  drainMainQueue();
  ASSERT_EQ(model->pendingAttachments().size(), 1);  // the missing file is skipped
  EXPECT_EQ(model->pendingAttachments()[0].image.fileName, "报告.pdf");
}

TEST_F(ChatPanelViewsTest, TheSkillRowOpensThePickerWithTheCatalogue) {
  fake.on("GET", "/client/scene-hall/catalog",
          FakeReply::envelope(QJsonObject{
              {"items",
               QJsonArray{QJsonObject{{"id", "w1"}, {"name", "周报"}, {"skill", "weekly"}}}}}));
  AttachmentMenu menu(menuEnv());
  menu.showAt({50, 50});
  QTest::mouseClick(menu.rows()[1], Qt::LeftButton);
  EXPECT_FALSE(menu.isShown());
  ASSERT_TRUE(waitUntil(
      [&] {
        return skills->pickerShown() && !skills->pickerLoading() &&
               !skills->pickerItems().isEmpty();
      },
      FakeService::kDefaultWait));
  EXPECT_EQ(skills->pickerItems()[0].id, "w1");
  EXPECT_FALSE(requestsTo("/client/scene-hall/catalog")[0].query.hasQueryItem("q"));
}

TEST_F(ChatPanelViewsTest, TheExpertPageListsExpertsAndStartsASessionWithOne) {
  PanelExpertList five;
  for (int i = 1; i <= 5; ++i) five.append(expert(QString("e%1").arg(i), QString("专家%1").arg(i)));
  five[0].sensitivity = QStringLiteral("High");
  five[1].description = QStringLiteral("  \n ");
  five[2].description = QStringLiteral("  会算账  ");
  experts->setExperts(five);
  AttachmentMenu menu(menuEnv());
  menu.showAt({50, 50});
  QTest::mouseClick(menu.rows().last(), Qt::LeftButton);  // "我的专家"
  EXPECT_TRUE(menu.isShown());
  ASSERT_TRUE(menu.showsExpertPage());
  EXPECT_EQ(menu.findChild<QScrollArea*>("expertScroll"), nullptr);
  ASSERT_EQ(menu.rows().size(), 5);
  EXPECT_EQ(menu.rows()[0]->content().title, "专家1 · 高敏感");
  EXPECT_EQ(menu.rows()[1]->content().subtitle, "新开一个和这位专家的会话");
  EXPECT_EQ(menu.rows()[2]->content().subtitle, "会算账");
  drawLightAndDark(menu, "attachment-menu-experts");

  five.append(expert("e6", "专家6"));
  experts->setExperts(five);
  menu.rebuild();
  ASSERT_NE(menu.findChild<QScrollArea*>("expertScroll"), nullptr);
  EXPECT_EQ(menu.findChild<QScrollArea*>("expertScroll")->height(), AttachmentMenu::scrollHeight);

  fake.on("POST", "/api/native/sessions", FakeReply::failure(500, "no"));
  state->setShowingSceneHall(true);
  QTest::mouseClick(menu.rows()[3], Qt::LeftButton);
  EXPECT_FALSE(menu.isShown());
  ASSERT_TRUE(waitForRequestsTo("/api/native/sessions", 1));
  const RecordedRequest created = requestsTo("/api/native/sessions")[0];
  EXPECT_EQ(created.json().value("agent_id").toString(), "e4");
  EXPECT_FALSE(created.json().contains("container_id"));
  EXPECT_FALSE(state->showingSceneHall());
  ASSERT_TRUE(waitUntil([&] { return expertReloads == 1; }, FakeService::kDefaultWait));
  EXPECT_EQ(state->bubbleMessage(), "没能开启「专家4」的会话，请稍后重试");

  // Back to the main page; with the only expert being the session's own the page never shows.
  auto* back = menu.findChild<QAbstractButton*>("expertBack");
  ASSERT_NE(back, nullptr);
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_FALSE(menu.showsExpertPage());
}

}  // namespace
