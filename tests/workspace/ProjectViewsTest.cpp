// The project page, its session rows, the files popover and the memory sheet, offscreen on
// the conversation layer's test bed against the fake service: first frames from the list file,
// fetched rows, creating, renaming, detaching and deleting sessions; listing files; editing,
// deleting, adding and re-reading what the project remembers. With VELTO_PROJECT_SHOTS set to
// a folder, the page, the popover and the sheet are saved there in light and dark.
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/FakeSessionNeighbours.h"
#include "chat/sessions/SessionsTestBed.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "support/LogCapture.h"
#include "support/ToolTipAt.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitMenu.h"
#include "ui/PopupFaceCheck.h"
#include "ui/ThemeManager.h"
#include "workspace/projects/CriteriaAutoExtract.h"
#include "workspace/projects/CriteriaNotices.h"
#include "workspace/projects/NewSessionTile.h"
#include "workspace/projects/ProjectCriteriaStore.h"
#include "workspace/projects/ProjectFileRow.h"
#include "workspace/projects/ProjectFilesPopover.h"
#include "workspace/projects/ProjectFilesStore.h"
#include "workspace/projects/ProjectMemoryBoard.h"
#include "workspace/projects/ProjectMemoryRow.h"
#include "workspace/projects/ProjectMemorySheet.h"
#include "workspace/projects/ProjectSessionListView.h"
#include "workspace/projects/ProjectSessionRow.h"
#include "workspace/projects/ProjectViewEnvironment.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <utime.h>

namespace {

void writeFile(const QString& path, const QByteArray& bytes, qint64 mtime = 0) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  if (mtime) {
    const struct utimbuf times { time_t(mtime), time_t(mtime) };
    ::utime(QFile::encodeName(path).constData(), &times);
  }
}

void saveShot(QWidget& widget, const QString& name) {
  const QString folder = qEnvironmentVariable("VELTO_PROJECT_SHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

class ProjectViewsTest : public SessionsTestBed {
 protected:
  void SetUp() override {
    SessionsTestBed::SetUp();
    ASSERT_TRUE(projectFolder.isValid());
    config->setTenantCode(QStringLiteral("t-1"));
    features = std::make_unique<FeatureConfigService>(*config, *settings, *client, usageSession);
    state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings,
                                       usageSession, clock, steps.scheduler());
    containers = std::make_unique<ContainerService>(*client, usageSession, *folders, clock);
    FakeSessionNeighbours::of(*service).closeProjectsAndExperts = [this] {
      state->closeProjectsAndExperts();
    };
    fake.on("GET", QStringLiteral("/api/native/containers"),
            FakeReply::json(QJsonObject{
                {"containers", QJsonArray{QJsonObject{{"id", "p-1"},
                                                      {"type", "project"},
                                                      {"name", "年度预算"},
                                                      {"folder_path", projectFolder.path()}}}}}));
    containers->loadProjects();
    ASSERT_TRUE(waitUntil([&] { return !containers->projects().isEmpty(); }));
    // The project was made on this computer.
    ASSERT_TRUE(folders->localFolders().remember(projectFolder.path()));
    env = std::make_unique<ProjectViewEnvironment>(
        ProjectViewEnvironment{.state = *state,
                               .theme = ThemeManager::shared(),
                               .containers = *containers,
                               .conversations = *service,
                               .chat = *engine,
                               .folders = *folders,
                               .clock = rowClock,
                               .criteria = nullptr,
                               .notices = nullptr,
                               .sidePanelContainer = false,
                               .isActiveFileTab = {},
                               .folderSummaries = {},
                               .revealFile = {}});
  }
  void TearDown() override {
    pageView.reset();
    SessionsTestBed::TearDown();
  }
  ProjectSessionListView& showPage() {
    pageView = std::make_unique<ProjectSessionListView>(*env, QStringLiteral("p-1"));
    pageView->resize(760, 640);
    pageView->show();
    return *pageView;
  }
  QStringList rowTitles() const {
    QStringList titles;
    for (ProjectSessionRow* row : pageView->rows())
      titles.append(ProjectSessionRow::displayTitle(row->conversation()));
    return titles;
  }
  void setDark(bool dark) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
  }

  QTemporaryDir projectFolder{QDir::homePath() + QStringLiteral("/projectFolder-XXXXXX")};
  // The rows' clock: the time the test started, on a whole second, moved only when told.
  ManualClock rowClock{QDateTime::currentSecsSinceEpoch() * 1000};
  CriteriaNotices notices;
  QNetworkAccessManager usageSession;
  std::unique_ptr<FeatureConfigService> features;
  std::unique_ptr<AppState> state;
  std::unique_ptr<ContainerService> containers;
  std::unique_ptr<ProjectViewEnvironment> env;
  std::unique_ptr<ProjectSessionListView> pageView;
};

TEST_F(ProjectViewsTest, ThePageShowsItsCachedFirstFrameThenTheFetchedRows) {
  folders->saveSessionList(
      {record("s-old", "2024-03-01T08:00:00Z"), record("s-new", "2024-03-02T08:00:00Z")},
      SessionFolderRegistry::ListKind::project, "p-1");
  folders->waitForWrites();
  fake.on("GET", QStringLiteral("/api/native/containers/p-1/sessions"),
          page({row("s-1", "2024-03-03T08:00:00Z")}).withDelay(std::chrono::milliseconds(200)));
  const LogCapture log(QStringLiteral("Container"));
  showPage();
  EXPECT_EQ(rowTitles(), QStringList({"标题 s-new", "标题 s-old"})) << "newest first, at once";
  EXPECT_FALSE(pageView->isLoading());
  EXPECT_EQ(pageView->headerTitle(), QStringLiteral("年度预算"));
  EXPECT_TRUE(pageView->showsFilesPill());
  EXPECT_TRUE(log.messages().contains("项目会话列表首帧 project=p-1 缓存=2条 转圈=false"));
  ASSERT_TRUE(waitUntil([&] { return rowTitles() == QStringList{"标题 s-1"}; }));
  EXPECT_TRUE(log.messages().contains("项目会话列表网络回填 project=p-1 条数=1"));
}

TEST_F(ProjectViewsTest, AFirstVisitSpinsThenShowsTheEmptyStateWhenTheFetchFails) {
  fake.on("GET", QStringLiteral("/api/native/containers/p-1/sessions"),
          FakeReply::raw(500, "down").withDelay(std::chrono::milliseconds(100)));
  showPage();
  EXPECT_TRUE(pageView->isLoading());
  EXPECT_TRUE(pageView->emptyText().isEmpty());
  ASSERT_TRUE(waitUntil([&] { return !pageView->isLoading(); }));
  EXPECT_EQ(pageView->emptyText(), QStringLiteral("还没有会话"));
}

// The hint under "还没有会话" wraps to two lines on the page; it gets the height of both.
TEST_F(ProjectViewsTest, TheEmptyStateHintShowsWholeInBothThemes) {
  fake.on("GET", QStringLiteral("/api/native/containers/p-1/sessions"), page({}));
  for (const bool dark : {false, true}) {
    setDark(dark);
    showPage();
    ASSERT_TRUE(waitUntil([&] { return pageView->emptyText() == QStringLiteral("还没有会话"); }));
    drainMainQueue();
    auto* hint = pageView->findChild<QLabel*>(QStringLiteral("emptyHint"));
    ASSERT_NE(hint, nullptr);
    ASSERT_TRUE(hint->isVisible());
    const QFontMetrics metrics(hint->font());
    EXPECT_GT(metrics.horizontalAdvance(hint->text()), hint->width()) << "the hint wraps";
    EXPECT_GE(hint->height(), hint->heightForWidth(hint->width())) << "dark " << dark;
    EXPECT_GE(hint->height(), 2 * metrics.lineSpacing()) << "dark " << dark;
    saveShot(*pageView, dark ? "project-page-empty-dark" : "project-page-empty-light");
    pageView.reset();
  }
  setDark(false);
}

TEST_F(ProjectViewsTest, ThePageCreatesRenamesDetachesAndDeletesSessions) {
  fake.on("GET", QStringLiteral("/api/native/containers/p-1/sessions"),
          page({row("s-1", "2024-03-03T08:00:00Z"), row("s-2", "2024-03-02T08:00:00Z"),
                row("s-3", "2024-03-01T08:00:00Z")}));
  fake.on("PATCH", QStringLiteral("/api/native/sessions/*"), FakeReply::json(QJsonObject{}));
  fake.on("DELETE", QStringLiteral("/api/native/sessions/*"), FakeReply::json(QJsonObject{}));
  fake.on("POST", QStringLiteral("/api/native/sessions"),
          FakeReply::raw(500, "busy").withDelay(std::chrono::milliseconds(100)));
  showPage();
  ASSERT_TRUE(waitUntil([&] { return pageView->rows().size() == 3; }));

  pageView->tile()->click();
  pageView->tile()->click();
  EXPECT_TRUE(pageView->isCreatingSession());
  EXPECT_EQ(pageView->tile()->shownTitle(), QStringLiteral("正在新建会话…"));
  ASSERT_TRUE(waitUntil([&] { return !pageView->isCreatingSession(); }));
  EXPECT_EQ(requestsTo("POST", "/api/native/sessions").size(), 1) << "two clicks, one creation";

  ProjectSessionRow* first = pageView->rows()[0];
  first->beginRename();
  first->titleField()->setText("  新名字  ");
  first->commitRename();
  EXPECT_EQ(rowTitles()[0], QStringLiteral("新名字"));
  ASSERT_TRUE(
      waitUntil([&] { return requestsTo("PATCH", "/api/native/sessions/s-1").size() == 1; }));
  EXPECT_EQ(requestsTo("PATCH", "/api/native/sessions/s-1")[0].json().value("title").toString(),
            QStringLiteral("新名字"));

  pageView->detachSession("s-2");
  EXPECT_EQ(rowTitles(), QStringList({"新名字", "标题 s-3"}));

  // The delete asks first over the page's window, the delete in red and the focus on cancel;
  // cancelling keeps the session.
  QPointer<KitConfirmSheet> sheet = pageView->deleteSession("s-3");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->parentWidget(), pageView->window());
  EXPECT_EQ(sheet->accessibleName(), QStringLiteral("删除会话「标题 s-3」？"));
  EXPECT_EQ(sheet->confirmButton()->kind(), KitButton::Kind::destructive);
  EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("删除"));
  EXPECT_EQ(pageView->deleteSession("s-3"), sheet) << "one question at a time";
  sheet->cancelButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !sheet; }));
  EXPECT_EQ(pageView->rows().size(), 2);
  sheet = pageView->deleteSession("s-3");
  sheet->confirmButton()->click();
  EXPECT_EQ(rowTitles(), QStringList{"新名字"});
  ASSERT_TRUE(
      waitUntil([&] { return requestsTo("DELETE", "/api/native/sessions/s-3").size() == 1; }));
  folders->waitForWrites();
  QFile file(*folders->sessionListURL(SessionFolderRegistry::ListKind::project, "p-1"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).array().size(), 1);
}

TEST_F(ProjectViewsTest, RowsWriteTimesTitlesAndMenusAsTheSystemDoes) {
  const QDateTime now = QDateTime(QDate(2024, 3, 14), QTime(12, 0));
  const QList<std::pair<QDateTime, QString>> times = {
      {now.addSecs(-30), "刚刚"},    {now.addSecs(-59), "刚刚"},
      {now.addSecs(-60), "1分钟前"}, {now.addSecs(-3599), "59分钟前"},
      {now.addSecs(-3600), "11:00"}, {QDateTime(QDate(2024, 3, 13), QTime(23, 0)), "昨天"},
      {now.addDays(-3), "周一"},     {now.addDays(-8), "3/6"},
      {now.addSecs(600), "刚刚"},
  };
  for (const auto& [at, text] : times)
    EXPECT_EQ(ProjectSessionRow::relativeTime(at, now), text) << text.toStdString();
  Conversation untitled;
  EXPECT_EQ(ProjectSessionRow::displayTitle(untitled), QStringLiteral("新会话"));
  untitled.lastMessage = QStringLiteral("  一二三四五六七八九十一二三四五六七八九十后面  ");
  EXPECT_EQ(ProjectSessionRow::displayTitle(untitled),
            QStringLiteral("一二三四五六七八九十一二三四五六七八九十"));

  const auto menuTexts = [](ProjectSessionRow& row) {
    QStringList texts;
    std::unique_ptr<QMenu> menu(row.makeMenu());
    for (QAction* action : menu->actions())
      texts.append(action->isSeparator() ? "-" : action->text());
    return texts;
  };
  ProjectSessionRow full({ThemeManager::shared()}, untitled, Qt::yellow, Qt::blue,
                         {[] {}, [] {}, [] {}, [](const QString&) {}});
  EXPECT_EQ(menuTexts(full), QStringList({"重命名", "-", "移出项目（保留会话）", "-", "删除会话"}));
  ProjectSessionRow renameOnly(
      {ThemeManager::shared()}, untitled, Qt::yellow, Qt::blue,
      {.onSelect = [] {}, .onDetach = {}, .onDelete = {}, .onRename = [](const QString&) {}});
  EXPECT_EQ(menuTexts(renameOnly), QStringList{"重命名"});
  // Escape sends nothing; a title equal to the shown one sends nothing either.
  int renamed = 0;
  ProjectSessionRow row(
      {ThemeManager::shared()}, untitled, Qt::yellow, Qt::blue,
      {.onSelect = {}, .onDetach = {}, .onDelete = {}, .onRename = [&](const QString&) {
         ++renamed;
       }});
  row.beginRename();
  row.cancelRename();
  row.beginRename();
  row.commitRename();
  EXPECT_EQ(renamed, 0);
  EXPECT_FALSE(row.isEditing());

  // The hover highlight eases in when the pointer comes and out when it leaves.
  row.resize(300, 48);
  row.show();
  QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
  QCoreApplication::sendEvent(&row, &enter);
  EXPECT_TRUE(row.isHovering());
  EXPECT_LT(row.hoverProgress(), 1.0);
  EXPECT_TRUE(waitUntil([&] { return row.hoverProgress() == 1.0; }));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&row, &leave);
  EXPECT_FALSE(row.isHovering());
  EXPECT_GT(row.hoverProgress(), 0.0);
  EXPECT_TRUE(waitUntil([&] { return row.hoverProgress() == 0.0; }));
}

// A shown session row's relative time moves on by itself when its next minute begins. The page's
// rows read its clock (here one that moves only when told), so a slow paint on a busy machine
// reads the same time as a quick one.
TEST_F(ProjectViewsTest, ASessionRowsTimeMovesOnAtItsNextMinute) {
  // Far from the wall clock's time, so a row that read that clock would say so.
  rowClock.setMSecs(QDateTime(QDate(2026, 1, 5), QTime(10, 0, 30)).toMSecsSinceEpoch());
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(rowClock.nowMSecsSinceEpoch() - 59'000);
  fake.on("GET", QStringLiteral("/api/native/containers/p-1/sessions"),
          page({row("s-1", at.toUTC().toString(Qt::ISODate))}));
  showPage();
  const auto shownTime = [&] {
    return pageView->rows().size() == 1 ? pageView->rows()[0]->shownTime() : QString();
  };
  // Shown, and nothing else left to draw it again.
  ASSERT_TRUE(waitUntil([&] { return !shownTime().isEmpty() && !pageView->isLoading(); }));
  folders->waitForWrites();
  drainMainQueue();
  ASSERT_EQ(shownTime(), QStringLiteral("刚刚"));
  // The row draws again at its next minute (a second on), by then two seconds later.
  rowClock.advanceMSecs(2'000);
  EXPECT_TRUE(waitUntil([&] { return shownTime() == QStringLiteral("1分钟前"); }))
      << shownTime().toStdString();
}

// A session row's and a file row's menus are the kit's, opened under their row inside the
// window. With VELTO_SCREENSHOT_DIR set, the page with a row's menu open is saved there.
TEST_F(ProjectViewsTest, RowMenusOpenUnderTheirRow) {
  fake.on("GET", QStringLiteral("/api/native/containers/p-1/sessions"),
          page({row("s-1", "2024-03-03T08:00:00Z"), row("s-2", "2024-03-02T08:00:00Z")}));
  showPage();
  // Small enough for the offscreen screen, which would move a menu that leaves it.
  pageView->resize(640, 480);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(pageView.get()));
  ASSERT_TRUE(waitUntil([&] { return pageView->rows().size() == 2; }));
  ProjectSessionRow* first = pageView->rows().first();
  const QPoint inside(first->width() / 2, first->height() / 2);
  QContextMenuEvent press(QContextMenuEvent::Mouse, inside, first->mapToGlobal(inside));
  QApplication::sendEvent(first, &press);
  KitMenu* menu = first->findChild<KitMenu*>();
  ASSERT_TRUE(menu);
  ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
  const QRect rowBox(first->mapToGlobal(QPoint(0, 0)), first->size());
  const QRect windowBox(pageView->mapToGlobal(QPoint(0, 0)), pageView->size());
  if (menu->opensUpward())
    EXPECT_LE(menu->geometry().bottom(), rowBox.top());
  else
    EXPECT_GE(menu->geometry().top(), rowBox.bottom());
  EXPECT_TRUE(windowBox.contains(menu->geometry())) << "inside the row's window";
  if (const QString docs = qEnvironmentVariable("VELTO_SCREENSHOT_DIR"); !docs.isEmpty()) {
    for (const bool dark : {false, true}) {
      setDark(dark);
      QApplication::processEvents();
      QPixmap shot = pageView->grab();
      QPainter painter(&shot);
      painter.drawPixmap(pageView->mapFromGlobal(menu->geometry().topLeft()), menu->grab());
      painter.end();
      shot.save(docs + (dark ? "/project-row-menu-dark.png" : "/project-row-menu-light.png"));
    }
    setDark(false);
  }
  menu->close();

  ProjectFileItem item;
  item.rel = QStringLiteral("notes/plan.md");
  ProjectFileRow file(*env, item, Qt::blue, [] {});
  file.resize(380, 40);
  file.show();
  KitMenu* fileMenu = file.openMenu();
  QStringList texts;
  for (QAction* action : fileMenu->actions())
    texts.append(action->isSeparator() ? "-" : action->text());
  EXPECT_EQ(texts, QStringList({"用系统程序打开", "在访达中显示", "-", "复制文件路径"}));
  fileMenu->close();
}

// A project the service lists with a folder never bound here: its page asks, and lists nor
// extracts anything of the folder before the user's yes.
TEST_F(ProjectViewsTest, APageOfAFolderNeverBoundHereAsksBeforeItListsTheFiles) {
  QTemporaryDir named{QDir::homePath() + QStringLiteral("/named-XXXXXX")};
  ASSERT_TRUE(named.isValid());
  writeFile(named.filePath("合同.md"), "付款 30 天");
  fake.on("GET", QStringLiteral("/api/native/containers"),
          FakeReply::json(
              QJsonObject{{"containers", QJsonArray{QJsonObject{{"id", "p-1"},
                                                                {"type", "project"},
                                                                {"name", "别处的项目"},
                                                                {"folder_path", named.path()}}}}}));
  containers->loadProjects();
  ASSERT_TRUE(waitUntil([&] { return containers->projects().constFirst().name == "别处的项目"; }));
  std::function<void(bool)> answer;
  QStringList asked;
  FakeSessionNeighbours::of(*service).askToUseFolder = [&](const QString& folder, auto reply) {
    asked.append(folder);
    answer = std::move(reply);
  };

  ProjectSessionListView& page = showPage();
  ASSERT_EQ(asked, QStringList{QFileInfo(named.path()).canonicalFilePath()});
  EXPECT_FALSE(page.showsFilesPill());
  EXPECT_EQ(page.localFolder(), std::nullopt);
  EXPECT_EQ(page.filesStore().total(), 0);
  EXPECT_FALSE(page.filesStore().isLoading());

  answer(true);
  ASSERT_TRUE(waitUntil([&] { return page.filesStore().total() == 1; }));
  EXPECT_TRUE(page.showsFilesPill());
  EXPECT_EQ(page.filesPillText(), QStringLiteral("项目文件  1"));
}

TEST_F(ProjectViewsTest, ThePopoverListsCapsAndOpensFiles) {
  ProjectFilesStore store;
  ProjectFilesPopover loading(*env, store, projectFolder.path(), Qt::blue, Qt::cyan, {});
  store.load(projectFolder.path(), false);
  EXPECT_TRUE(loading.showsSpinner());
  ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
  EXPECT_EQ(loading.bodyText(),
            QStringLiteral("这个文件夹里还没有文件。把文件放进去，Pelko下次开口就知道它们在。"));

  for (int i = 0; i < 410; ++i)
    writeFile(projectFolder.filePath(QStringLiteral("docs/f%1.md").arg(i)), "x", 1'700'000'000 + i);
  writeFile(projectFolder.filePath("REPORT.PDF"), "pdf", 1'800'000'000);
  int selected = 0;
  ProjectFilesPopover popover(*env, store, projectFolder.path(), Qt::blue, Qt::cyan,
                              [&] { ++selected; });
  popover.rescan();
  EXPECT_FALSE(popover.showsBadge()) << "the count hides while a rescan runs";
  ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
  EXPECT_EQ(popover.rows().size(), 400);
  EXPECT_EQ(popover.headerText(), QStringLiteral("项目文件 411"));
  EXPECT_EQ(popover.bodyText(), QStringLiteral("文件较多，只列出最近修改的 400 个（共 411 个）"));
  ProjectFileRow* pdf = popover.rows()[0];
  EXPECT_EQ(ProjectFileRow::kindOf(pdf->item().rel, false).symbol, QStringLiteral("doc.richtext"));
  EXPECT_EQ(ProjectFileRow::kindOf("archive.tar.gz", false).symbol, QStringLiteral("doc.zipper"));
  EXPECT_EQ(ProjectFileRow::kindOf("Makefile", false).symbol, QStringLiteral("doc"));
  EXPECT_EQ(ProjectFileRow::detailText(popover.rows()[1]->item()), QStringLiteral("docs · 1 字节"));
  pdf->select();
  EXPECT_EQ(selected, 1) << "choosing a row closes the host's popover";
  state->setPreviewFilePath(pdf->item().abs);
  EXPECT_TRUE(pdf->isActive());
  EXPECT_FALSE(popover.rows()[1]->isActive());
}

// Opened from a chip at the window's right edge, the popover stays inside the window.
TEST_F(ProjectViewsTest, ThePopoverOpenedAtTheWindowsEdgeStaysInsideIt) {
  ProjectFilesStore store;
  QWidget window;
  window.setGeometry(100, 100, 900, 600);
  auto* chip = new QWidget(&window);
  chip->setGeometry(900 - 40, 10, 30, 24);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ProjectFilesPopover popover(*env, store, projectFolder.path(), Qt::blue, Qt::cyan, {});
  popover.popUp(chip);
  const QRect shown = popover.geometry();
  const QRect inside = window.geometry();
  EXPECT_LE(shown.right(), inside.right());
  EXPECT_GE(shown.left(), inside.left());
  EXPECT_GT(shown.top(), chip->mapToGlobal(QPoint(0, chip->height())).y()) << "under the chip";
  // A pop-up window: without a compositor it has no shadow, and its border sets it apart.
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    setDark(dark);
    QApplication::processEvents();
    expectKitPopupFace(popover, dark ? Theme::dark() : Theme::light());
    if (const QString docs = qEnvironmentVariable("VELTO_SCREENSHOT_DIR"); !docs.isEmpty()) {
      QPixmap shot = window.grab();
      QPainter painter(&shot);
      painter.setClipRegion(popover.mask().translated(window.mapFromGlobal(shown.topLeft())));
      painter.drawPixmap(window.mapFromGlobal(shown.topLeft()), popover.grab());
      painter.end();
      shot.copy(QRect(window.mapFromGlobal(shown.topLeft()) - QPoint(20, 40),
                      shown.size() + QSize(40, 60)))
          .save(docs +
                (dark ? "/project-files-popover-dark.png" : "/project-files-popover-light.png"));
    }
  }
  setDark(false);
  popover.close();
}

TEST_F(ProjectViewsTest, TheSheetEditsDeletesAddsAndRereads) {
  const QString folder = projectFolder.path();
  writeFile(folder + "/.velto/instructions.md", "## 项目说明\n- 报价含税\n");
  writeFile(folder + "/.velto/memory.md", "- [2024-03-01 10:00] 客户偏好周五交付\n");
  ProjectCriteriaStore::merge(folder,
                              {{"账期不超过 90 天",
                                "纪要/会议纪要.md",
                                "账期超 90 天不接",
                                ProjectCriteriaStore::Basis::quoted,
                                {}}},
                              QDateTime::currentDateTime());
  QList<CriteriaAutoExtract::Completion> runs;
  CriteriaAutoExtract criteria([&](const QString&, const std::optional<QSet<QString>>&,
                                   CriteriaAutoExtract::Completion done) { runs.append(done); },
                               {}, clock, notices);
  env->criteria = &criteria;
  env->notices = &notices;
  ProjectMemorySheet sheet(*env, folder, Qt::blue);
  sheet.show();
  EXPECT_EQ(sheet.size(), QSize(560, 520));
  EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
  ASSERT_EQ(sheet.rows().size(), 3);
  EXPECT_EQ(sheet.rows()[1]->sourceText(), QStringLiteral("来自《会议纪要》"));
  EXPECT_TRUE(sheet.rows()[1]->hasQuoteButton());
  EXPECT_EQ(sheet.rows()[0]->sourceText(), QStringLiteral("你定的"));
  EXPECT_EQ(sheet.rows()[2]->sourceText(), QStringLiteral("对话中记的"));
  EXPECT_EQ(sheet.footerText(), QStringLiteral("把会议纪要、方案放进这个文件夹，Pelko会自己读。"));

  // Edit a rule in place.
  sheet.beginEdit("rule#1");
  sheet.rows()[0]->editField()->setText("报价\n一律含税");
  sheet.saveEdit();
  EXPECT_EQ(sheet.rows()[0]->row().text, QStringLiteral("报价 一律含税"));

  // A rule changed elsewhere is refused as stale.
  const ProjectMemoryBoard::Row rule = sheet.rows()[0]->row();
  writeFile(folder + "/.velto/instructions.md", "## 项目说明\n- 别处改过\n");
  sheet.beginEdit(rule.id);
  sheet.rows()[0]->editField()->setText("我的改法");
  sheet.saveEdit();
  ASSERT_TRUE(sheet.notice());
  EXPECT_EQ(sheet.notice()->text, QStringLiteral("这条在别处被改过了，已经刷新，请再试一次。"));
  EXPECT_EQ(sheet.rows()[0]->row().text, QStringLiteral("别处改过"));

  // Deleting a criterion rejects it for later runs.
  sheet.deleteRow("criterion#0");
  ASSERT_TRUE(sheet.notice());
  EXPECT_EQ(sheet.notice()->text, QStringLiteral("已删掉，重新提炼时不会再加回来。"));
  EXPECT_EQ(ProjectCriteriaStore::read(folder).rejected.size(), 1);

  sheet.draftField()->setText("   ");
  EXPECT_FALSE(sheet.showsAddButton());
  sheet.draftField()->setText("周报周一发");
  EXPECT_TRUE(sheet.showsAddButton());
  sheet.addRule();
  EXPECT_TRUE(sheet.draftField()->text().isEmpty());
  EXPECT_EQ(sheet.board().ruleCount, 2);

  // A re-read that fails says so and leaves the busy state; a notice for another folder
  // changes nothing.
  sheet.reread();
  EXPECT_TRUE(sheet.isRefreshing());
  ASSERT_TRUE(waitUntil([&] { return runs.size() == 1; }));
  CriteriaAutoExtract::Report failed;
  failed.error = QStringLiteral("服务地址无效");
  runs[0](failed);
  ASSERT_TRUE(waitUntil([&] { return !sheet.isRefreshing(); }));
  EXPECT_EQ(sheet.notice()->text, QStringLiteral("提炼失败：服务地址无效"));
  EXPECT_TRUE(sheet.notice()->isError);

  sheet.beginEdit("rule#1");
  emit notices.criteriaDidChange(folder + "/other");
  drainMainQueue();
  EXPECT_EQ(sheet.editingId(), QStringLiteral("rule#1"));
  emit notices.criteriaDidChange(folder);
  ASSERT_TRUE(waitUntil([&] { return !sheet.editingId(); })) << "a notice for its folder reloads";
  env->criteria = nullptr;
}

TEST_F(ProjectViewsTest, TheMemoryRowsButtonsExplainThemselves) {
  ProjectMemoryBoard::Row criterion;
  criterion.id = QStringLiteral("criterion#0");
  criterion.kind = ProjectMemoryBoard::Kind::criterion;
  criterion.text = QStringLiteral("账期不超过 90 天");
  criterion.sourceFile = QStringLiteral("纪要/会议纪要.md");
  criterion.sourceQuote = QStringLiteral("账期超 90 天不接");
  ProjectMemoryRow row(ThemeManager::shared(), criterion, Qt::blue);
  row.resize(400, row.heightForWidth(400));
  row.show();
  row.setHovered(true);
  const struct {
    QPoint at;
    QString tip;
  } cases[] = {
      {row.deleteButtonRect().center().toPoint(), "删掉这条"},
      {row.quoteButtonRect().center().toPoint(), "看原话"},
      {QPoint(20, 10), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(toolTipAt(row, c.at), c.tip) << c.tip.toStdString();
}

TEST_F(ProjectViewsTest, TheFooterShowsTheFirstSentenceUntilDetailsAreAsked) {
  CriteriaAutoExtract::State state;
  state.lastRunAt = 5;
  state.lastSummary = QStringLiteral("读了 3 份文档，新增 2 条判据。1 条重复。");
  CriteriaAutoExtract::State::save(projectFolder.path(), state);
  ProjectMemorySheet sheet(*env, projectFolder.path(), Qt::blue);
  sheet.show();
  EXPECT_TRUE(sheet.showsEmptyState());
  EXPECT_EQ(sheet.footerText(), QStringLiteral("读了 3 份文档，新增 2 条判据。"));
  EXPECT_EQ(sheet.detailButtonText(), QStringLiteral("详情"));
  sheet.toggleDetail();
  EXPECT_EQ(sheet.footerText(), state.lastSummary);
  EXPECT_EQ(sheet.detailButtonText(), QStringLiteral("收起"));
  EXPECT_EQ(ProjectMemorySheet::sourceDisplayName("方案.txt"), QStringLiteral("方案"));
  EXPECT_EQ(ProjectMemorySheet::sourceDisplayName("a/报告.docx"), QStringLiteral("报告.docx"));
}

TEST_F(ProjectViewsTest, PagePopoverAndSheetDrawInLightAndDark) {
  fake.on("GET", QStringLiteral("/api/native/containers/p-1/sessions"),
          page({row("s-1", QDateTime::currentDateTimeUtc().addSecs(-300).toString(Qt::ISODate)),
                row("s-2", "2024-03-02T08:00:00Z")}));
  writeFile(projectFolder.filePath("预算/2024 预算表.xlsx"), QByteArray(20480, 'x'));
  writeFile(projectFolder.filePath("会议纪要.md"), "账期超 90 天不接。");
  writeFile(projectFolder.filePath("方案.pptx"), QByteArray(150000, 'x'));
  writeFile(projectFolder.filePath(".velto/instructions.md"), "## 项目说明\n- 报价一律含税\n");
  ProjectCriteriaStore::merge(projectFolder.path(),
                              {{"账期不超过 90 天",
                                "会议纪要.md",
                                "账期超 90 天不接",
                                ProjectCriteriaStore::Basis::quoted,
                                {}}},
                              QDateTime::currentDateTime());
  for (const bool dark : {false, true}) {
    setDark(dark);
    const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    showPage();
    ASSERT_TRUE(waitUntil(
        [&] { return pageView->rows().size() == 2 && pageView->filesStore().total() == 3; }));
    pageView->rows()[0]->setRunning(true);
    drainMainQueue();
    const QImage shot = pageView->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    saveShot(*pageView, "project-page" + suffix);
    pageView->toggleFiles();
    ASSERT_TRUE(pageView->filesPopover());
    drainMainQueue();
    saveShot(*pageView->filesPopover(), "project-files-popover" + suffix);
    pageView->toggleFiles();
    ProjectMemorySheet* sheet = pageView->showMemory();
    drainMainQueue();
    saveShot(*sheet, "project-memory-sheet" + suffix);
    sheet->close();
    pageView.reset();
  }
  setDark(false);
}

}  // namespace
