#include "SidebarTestBed.h"

#include "chat/engine/EngineDriver.h"
#include "platform/Clock.h"
#include "sidebar/ConversationRow.h"
#include "sidebar/ExpertRow.h"
#include "sidebar/PlanBadge.h"
#include "sidebar/ProjectListView.h"
#include "sidebar/ProjectRow.h"
#include "support/FakeXdgOpen.h"
#include "support/LogCapture.h"
#include "support/ToolTipAt.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitMenu.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace {

QStringList actionTexts(const QMenu* menu) {
  QStringList texts;
  for (QAction* action : menu->actions())
    if (!action->isSeparator()) texts.append(action->text());
  return texts;
}

QAction* actionNamed(const QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions())
    if (action->text() == text) return action;
  return nullptr;
}

QAbstractButton* boxButton(KitConfirmSheet* box, const QString& text) {
  for (KitButton* button : {box->cancelButton(), box->confirmButton()})
    if (button->text() == text) return button;
  return nullptr;
}

class RowsTest : public SidebarTestBed {
 protected:
  ConversationRow::Services rowServices() {
    return {*service, *engine, *containers, *experts, ThemeManager::shared()};
  }
  Conversation listed(const QString& id, const QJsonObject& extra = {}) {
    const Conversation made = *Conversation::fromServerRow(
        sessionRow(id, "2026-01-01T08:00:00Z", "hello", extra), QDateTime::currentDateTimeUtc());
    service->setConversations(Conversations(service->conversations()) << made);
    return made;
  }
  // A shown row of session "c1" in its title's edit, whose renames the fake service takes.
  std::unique_ptr<ConversationRow> renamingRow() {
    const Conversation c = listed(QStringLiteral("c1"));
    fake.on("PATCH", QStringLiteral("/api/native/sessions/c1"), FakeReply::json(QJsonObject{}));
    auto row = std::make_unique<ConversationRow>(c, false, rowServices());
    row->resize(240, 36);
    row->show();
    row->beginRename();
    return row;
  }
  static ProjectContainer project(const QString& id, const QString& name, qint64 sessions = 0) {
    ProjectContainer p;
    p.id = id;
    p.name = name;
    p.folderPath = "/work/" + id;
    p.sessionCount = sessions;
    return p;
  }
};

TEST_F(RowsTest, ConversationRowRenamesInPlace) {
  const std::unique_ptr<ConversationRow> row = renamingRow();
  EXPECT_TRUE(row->isEditing());
  EXPECT_EQ(row->renameField()->text(), row->displayTitle());
  row->renameField()->setText(QStringLiteral("  新名字 "));
  Q_EMIT row->renameField()->textEdited(row->renameField()->text());
  row->commitRename();
  EXPECT_FALSE(row->isEditing());
  ASSERT_TRUE(waitUntil([&] { return !requestsTo("PATCH", "/api/native/sessions/c1").isEmpty(); }));
  EXPECT_EQ(requestsTo("PATCH", "/api/native/sessions/c1").first().json().value("title").toString(),
            "新名字");

  // The sidebar's own loads of projects and experts may still land: only renames are counted.
  const auto renames = [&] { return requestsTo("PATCH", "/api/native/sessions/c1").size(); };
  const qsizetype before = renames();
  row->beginRename();
  row->commitRename();
  row->beginRename();
  Q_EMIT row->renameField()->textEdited(QStringLiteral("   "));
  row->commitRename();
  row->beginRename();
  Q_EMIT row->renameField()->textEdited(QStringLiteral("别的"));
  row->cancelRename();
  drainMainQueue();
  EXPECT_EQ(renames(), before) << "unchanged, blank and cancelled renames send nothing";
}

TEST_F(RowsTest, EscapeInTheRenameFieldCancelsAndLeavingItKeepsTheName) {
  const std::unique_ptr<ConversationRow> row = renamingRow();
  Q_EMIT row->renameField()->textEdited(QStringLiteral("不要"));
  QTest::keyClick(row->renameField(), Qt::Key_Escape);
  EXPECT_FALSE(row->isEditing());
  drainMainQueue();
  EXPECT_TRUE(requestsTo("PATCH", "/api/native/sessions/c1").isEmpty());

  row->beginRename();
  Q_EMIT row->renameField()->textEdited(QStringLiteral("离开时保存"));
  QFocusEvent away(QEvent::FocusOut);
  QCoreApplication::sendEvent(row->renameField(), &away);
  EXPECT_FALSE(row->isEditing());
  ASSERT_TRUE(waitUntil([&] { return !requestsTo("PATCH", "/api/native/sessions/c1").isEmpty(); }));
  EXPECT_EQ(requestsTo("PATCH", "/api/native/sessions/c1").first().json().value("title").toString(),
            "离开时保存");
}

// A shown row's relative time moves on by itself when its next minute begins, without waiting for
// something else to repaint it. The row reads its clock (here one that moves only when told), so
// a slow first paint on a busy machine reads the same time as a quick one.
TEST_F(RowsTest, ConversationRowsTimeMovesOnAtItsNextMinute) {
  ManualClock clock(1'767'000'000'000);
  Conversation c = listed(QStringLiteral("c1"));
  c.updatedAt = QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch() - 59'300);
  ConversationRow::Services services = rowServices();
  ConversationRow row(c, false,
                      {services.conversations, services.chat, services.containers, services.experts,
                       services.theme, clock});
  row.resize(240, 36);
  row.show();
  ASSERT_TRUE(waitUntil([&] { return row.shownTime() == QStringLiteral("刚刚"); }));
  // The row draws again at its next minute (0.7 s on), by then one second later.
  clock.advanceMSecs(1'000);
  EXPECT_TRUE(waitUntil([&] { return row.shownTime() == QStringLiteral("1分钟前"); }))
      << row.shownTime().toStdString();
}

TEST_F(RowsTest, ConversationRowAsksBeforeDeleting) {
  const Conversation c = listed(QStringLiteral("c1"));
  fake.on("DELETE", QStringLiteral("/api/native/sessions/c1"), FakeReply::json(QJsonObject{}));
  ConversationRow row(c, false, rowServices());
  std::unique_ptr<QMenu> menu(row.makeContextMenu());
  EXPECT_EQ(actionTexts(menu.get()), (QStringList{"重命名", "删除会话"}))
      << "no projects: no move entries";
  actionNamed(menu.get(), "删除会话")->trigger();
  drainMainQueue();
  EXPECT_TRUE(requestsTo("DELETE", "/api/native/sessions/c1").isEmpty())
      << "nothing before the answer";

  KitConfirmSheet* box = row.requestDelete();
  ASSERT_TRUE(box);
  boxButton(box, "取消")->click();
  drainMainQueue();
  EXPECT_TRUE(requestsTo("DELETE", "/api/native/sessions/c1").isEmpty());

  box = row.requestDelete();
  boxButton(box, "删除")->click();
  ASSERT_TRUE(
      waitUntil([&] { return !requestsTo("DELETE", "/api/native/sessions/c1").isEmpty(); }));
}

TEST_F(RowsTest, ConversationRowChipsAndMoveMenu) {
  containers->setProjects({project("p1", "财报"), project("p2", "周报")});
  experts->setExperts({Expert{"e1", "法务", {}, {}, {}}});
  const Conversation inProject =
      listed(QStringLiteral("c1"), {{"container_id", "p1"}, {"agent_id", "e1"}});
  const Conversation withExpert = listed(QStringLiteral("c2"), {{"agent_id", "e1"}});
  ConversationRow projectRow(inProject, false, rowServices());
  ConversationRow expertRow(withExpert, false, rowServices());
  EXPECT_EQ(projectRow.chipText(), "财报");
  EXPECT_EQ(projectRow.chipSymbol(), "folder.fill");
  EXPECT_EQ(expertRow.chipText(), "法务");
  EXPECT_EQ(expertRow.chipSymbol(), "person.crop.circle");

  std::unique_ptr<QMenu> menu(projectRow.makeContextMenu());
  EXPECT_EQ(actionTexts(menu.get()),
            (QStringList{"重命名", "改到其他项目", "移出项目", "删除会话"}));
  QMenu* move = actionNamed(menu.get(), "改到其他项目")->menu();
  ASSERT_TRUE(move);
  EXPECT_EQ(actionTexts(move), QStringList{"周报"}) << "its own project is not offered";
  std::unique_ptr<QMenu> plain(expertRow.makeContextMenu());
  EXPECT_EQ(actionTexts(actionNamed(plain.get(), "移入项目")->menu()),
            (QStringList{"财报", "周报"}));

  EngineDriver::shown(*engine).setStreamingSessionIds({QStringLiteral("c1")});
  EXPECT_TRUE(projectRow.isStreaming());
  EXPECT_FALSE(expertRow.isStreaming());
}

TEST_F(RowsTest, ProjectRowRenamesTrimmedAndDeletesAfterConfirmation) {
  containers->setProjects({project("p1", "财报", 3)});
  fake.on("PATCH", QStringLiteral("/api/native/containers/p1"), FakeReply::json(QJsonObject{}));
  fake.on("DELETE", QStringLiteral("/api/native/containers/p1"), FakeReply::json(QJsonObject{}));
  fake.on("GET", QStringLiteral("/api/native/sessions*"), page({}));
  const FakeXdgOpen opener;
  ProjectRow row(project("p1", "财报", 3), true, *containers, *state, ThemeManager::shared());
  EXPECT_EQ(row.countText(), "3");
  std::unique_ptr<QMenu> menu(row.makeContextMenu());
  EXPECT_EQ(actionTexts(menu.get()),
            (QStringList{"在此项目新建会话", "打开文件夹", "重命名…", "删除项目"}));
  actionNamed(menu.get(), "打开文件夹")->trigger();
  ASSERT_TRUE(opener.awaitEnded(1));
  EXPECT_EQ(opener.opened(), QStringList{"/work/p1"});

  QDialog* sheet = row.startRename();
  EXPECT_EQ(sheet->width(), 360);
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(row.renameField()->text(), "财报");
  row.renameField()->setText(QStringLiteral("   "));
  EXPECT_FALSE(row.renameSaveButton()->isEnabled());
  row.renameField()->setText(QStringLiteral("  季度财报 "));
  row.renameSaveButton()->click();
  ASSERT_TRUE(
      waitUntil([&] { return !requestsTo("PATCH", "/api/native/containers/p1").isEmpty(); }));
  EXPECT_EQ(
      requestsTo("PATCH", "/api/native/containers/p1").first().json().value("name").toString(),
      "季度财报");

  state->setOpenedProjectId(QStringLiteral("p1"));
  KitConfirmSheet* box = row.requestDelete();
  EXPECT_EQ(box->accessibleName(), "删除项目「财报」？");
  boxButton(box, "删除")->click();
  ASSERT_TRUE(waitUntil([&] { return !state->openedProjectId().has_value(); }));
  EXPECT_TRUE(containers->projects().isEmpty());
}

TEST_F(RowsTest, RowMenusOpenInsideTheWindowAndDeletesAskWithTheKitSheet) {
  containers->setProjects({project("p1", "财报")});
  const Conversation c = listed(QStringLiteral("c1"));
  fake.on("DELETE", QStringLiteral("/api/*"), FakeReply::json(QJsonObject{}));
  QWidget window;
  window.resize(300, 400);
  auto* conversationRow = new ConversationRow(c, false, rowServices(), &window);
  auto* projectRow = new ProjectRow(project("p1", "财报"), false, *containers, *state,
                                    ThemeManager::shared(), &window);
  const struct {
    const char* name;
    QWidget* row;
    std::function<KitConfirmSheet*()> askDelete;
    QString title;
  } cases[] = {
      {"conversation", conversationRow, [&] { return conversationRow->requestDelete(); },
       QStringLiteral("删除会话「") + conversationRow->displayTitle() + QStringLiteral("」？")},
      {"project", projectRow, [&] { return projectRow->requestDelete(); },
       QStringLiteral("删除项目「财报」？")},
  };
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Near the window's bottom edge the menu opens upwards, still inside the window.
    c.row->setGeometry(0, 360, 300, 36);
    QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(20, 10),
                            c.row->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(c.row, &press);
    auto* menu = qobject_cast<KitMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->opensUpward());
    EXPECT_LE(menu->geometry().bottom(), c.row->mapToGlobal(QPoint(0, 0)).y());
    menu->close();
    QApplication::setActiveWindow(&window);

    KitConfirmSheet* sheet = c.askDelete();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->parentWidget(), &window) << "over the row's window, not a window of its own";
    EXPECT_EQ(sheet->accessibleName(), c.title);
    EXPECT_EQ(sheet->confirmButton()->kind(), KitButton::Kind::destructive);
    EXPECT_EQ(QApplication::focusWidget(), sheet->cancelButton());
    EXPECT_EQ(c.askDelete(), sheet) << "a second ask shows the open sheet";
    QTest::keyClick(sheet->cancelButton(), Qt::Key_Escape);
    drainMainQueue();
  }
  EXPECT_TRUE(requestsTo("DELETE", "/api/native/sessions/c1").isEmpty());
  EXPECT_TRUE(requestsTo("DELETE", "/api/native/containers/p1").isEmpty());
}

TEST_F(RowsTest, ExpertRowLinesAndTooltips) {
  ExpertRow described(Expert{"e1", "法务", {}, QStringLiteral("合同审查"), QStringLiteral("HIGH")},
                      false, ThemeManager::shared());
  EXPECT_EQ(described.toolTip(), "合同审查");
  EXPECT_TRUE(described.showsShield());
  EXPECT_EQ(described.descriptionLine(), QStringLiteral("合同审查"));
  ExpertRow blank(Expert{"e2", "财务", {}, QString(), {}}, false, ThemeManager::shared());
  EXPECT_EQ(blank.toolTip(), "") << "an empty description is still the tooltip";
  EXPECT_FALSE(blank.descriptionLine());
  ExpertRow bare(Expert{"e3", "销售", {}, {}, QStringLiteral(" high")}, false,
                 ThemeManager::shared());
  EXPECT_EQ(bare.toolTip(), "销售");
  EXPECT_FALSE(bare.showsShield());
  ExpertRow spaces(Expert{"e4", "HR", {}, QStringLiteral("  "), {}}, false, ThemeManager::shared());
  EXPECT_TRUE(spaces.descriptionLine()) << "spaces are not empty";
}

TEST_F(RowsTest, PlanBadgeFailureIsLoggedOncePerAddress) {
  int loads = 0;
  hooks.loadImage = [&](const QUrl&, std::function<void(const QImage&, const QString&)> done) {
    ++loads;
    done(QImage(), QStringLiteral("HTTP 404"));
  };
  LogCapture log(QStringLiteral("VipPackage"));
  VipActivePackage package;
  package.packageName = QStringLiteral("旗舰版");
  package.effectiveEnd = QStringLiteral("2026-12-31");
  package.image = QStringLiteral("https://cdn.example.com/badge-once.png");
  state->setVipPackage(package);
  PlanBadge first(environment());
  PlanBadge second(environment());
  EXPECT_EQ(first.toolTip(), "旗舰版（有效期至 2026-12-31）");
  EXPECT_FALSE(first.showsImage());
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(log.messages(), QStringList{"标识图标加载失败: HTTP 404"});
  EXPECT_TRUE(PlanBadge::failureLogged(*package.image));
}

TEST_F(RowsTest, ExpertServiceLoadsRetriesAndDropsAnOldTenant) {
  fake.on("GET", QStringLiteral("/api/native/experts"),
          QList<FakeReply>{FakeReply::raw(502, "bad"),
                           FakeReply::json(QJsonObject{
                               {"experts", QJsonArray{QJsonObject{{"expert_id", "e1"},
                                                                  {"name", "法务"},
                                                                  {"icon", "compass"},
                                                                  {"sensitivity", "high"}}}}})});
  experts->loadExperts(2);
  ASSERT_TRUE(waitUntil([&] { return requestsTo("GET", "/api/native/experts").size() == 1; }));
  ASSERT_TRUE(waitUntil([&] {
    steps.advance(std::chrono::milliseconds(600));
    return !experts->experts().isEmpty();
  }));
  EXPECT_EQ(experts->experts().first().symbolName(), "safari");

  experts->loadExperts(0);
  experts->resetForTenantSwitch();
  const qsizetype asked = requestsTo("GET", "/api/native/experts").size();
  ASSERT_TRUE(waitUntil([&] { return fake.requests().size() >= asked; }));
  drainMainQueue();
  EXPECT_TRUE(experts->experts().isEmpty()) << "a reply for the earlier tenant is dropped";
}

}  // namespace

namespace {

TEST_F(RowsTest, TheHoverButtonStartsASessionAndTheRestOfTheRowOpens) {
  ProjectRow projectRow(project("p1", "财报", 2), false, *containers, *state,
                        ThemeManager::shared(), {});
  ExpertRow expertRow(Expert{"e1", "法务", {}, {}, {}}, false, ThemeManager::shared());
  for (QWidget* row : {static_cast<QWidget*>(&projectRow), static_cast<QWidget*>(&expertRow)}) {
    row->resize(240, 40);
    row->show();
  }
  int opened = 0;
  int started = 0;
  for (auto* row : {static_cast<QObject*>(&projectRow), static_cast<QObject*>(&expertRow)}) {
    if (auto* p = qobject_cast<ProjectRow*>(row)) {
      QObject::connect(p, &ProjectRow::opened, [&] { ++opened; });
      QObject::connect(p, &ProjectRow::newSessionRequested, [&] { ++started; });
    } else if (auto* e = qobject_cast<ExpertRow*>(row)) {
      QObject::connect(e, &ExpertRow::opened, [&] { ++opened; });
      QObject::connect(e, &ExpertRow::newSessionRequested, [&] { ++started; });
    }
  }
  const QPoint plus = projectRow.newSessionButtonRect().center().toPoint();
  QTest::mouseClick(&projectRow, Qt::LeftButton, {}, plus);
  EXPECT_EQ(opened, 1) << "without the pointer over it there is no button, only the count";
  EXPECT_EQ(started, 0);

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&projectRow, &enter);
  QCoreApplication::sendEvent(&expertRow, &enter);
  EXPECT_EQ(projectRow.countText(), "") << "the plus button takes the count's place";
  QTest::mouseClick(&projectRow, Qt::LeftButton, {}, plus);
  QTest::mouseClick(&expertRow, Qt::LeftButton, {},
                    expertRow.newSessionButtonRect().center().toPoint());
  EXPECT_EQ(started, 2);
  QTest::mouseClick(&expertRow, Qt::LeftButton, {}, QPoint(60, 20));
  EXPECT_EQ(opened, 2);
}

TEST_F(RowsTest, HoverButtonsAndTheBadgeExplainThemselves) {
  ProjectRow projectRow(project("p1", "财报", 2), false, *containers, *state,
                        ThemeManager::shared(), {});
  ExpertRow expertRow(Expert{"e1", "法务", {}, QStringLiteral("合同审查"), QStringLiteral("HIGH")},
                      false, ThemeManager::shared());
  for (QWidget* row : {static_cast<QWidget*>(&projectRow), static_cast<QWidget*>(&expertRow)}) {
    row->resize(240, 40);
    row->show();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
  }
  const struct {
    QWidget* row;
    QPoint at;
    QString tip;
  } cases[] = {
      {&projectRow, projectRow.newSessionButtonRect().center().toPoint(), "在此项目新建会话"},
      {&projectRow, QPoint(60, 20), ""},
      {&expertRow, expertRow.newSessionButtonRect().center().toPoint(), "和这位专家开始新会话"},
      {&expertRow, expertRow.shieldRect().center().toPoint(),
       "高敏感专家：涉敏感经营数据，仅授权可用"},
      {&expertRow, QPoint(30, 20), "合同审查"},
  };
  for (const auto& c : cases) EXPECT_EQ(toolTipAt(*c.row, c.at), c.tip) << c.tip.toStdString();
}

}  // namespace
