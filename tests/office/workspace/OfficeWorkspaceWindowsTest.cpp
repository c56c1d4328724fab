// An editor's one page between the side-panel pane and the workspace windows: moves, tabs,
// titles, keys and the windows' close sequence; pictures of the pane, the window, the
// placeholder and the files menu.
#include "OfficeWorkspaceRig.h"

#include "office/OfficeAccountStore.h"
#include "office/OfficeFiles.h"
#include "office/workspace/OfficeFilesMenu.h"

#include <QAbstractButton>
#include <QMenu>
#include <QVBoxLayout>

namespace {

const QByteArray kWeekly = "# 周报\n\n本周完成了报价单的整理。\n";

class OfficeWorkspaceWindowsTest : public OfficeWorkspaceRig {
 protected:
  OfficeOutcome<QJsonObject> edit(OfficeEditor& editor, const QString& text) {
    return ask(editor, QStringLiteral("apply_edit"),
               {{QStringLiteral("from"), 0},
                {QStringLiteral("to"), 0},
                {QStringLiteral("text"), text},
                {QStringLiteral("expectedRevision"), editor.revision()}});
  }
  void setDark(bool dark) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
  }
};

TEST_F(OfficeWorkspaceWindowsTest, OnePageMovesBetweenThePanelAndTheWindowsWithoutReloading) {
  const QString notes = writeFile(QStringLiteral("周报.md"), kWeekly);
  const QString plan = writeFile(QStringLiteral("计划.md"), "# 计划\n\n下周拜访三家客户。\n");
  ASSERT_EQ(openNow({notes}), QString());
  ASSERT_EQ(openNow({plan}), QString());
  OfficeEditor* a = workspace->openEditorOf(OfficeFiles::canonicalPath(notes));
  OfficeEditor* b = workspace->openEditorOf(OfficeFiles::canonicalPath(plan));
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(opened(*a) && opened(*b));
  const std::optional<QString> page = a->instance();
  ASSERT_TRUE(page);

  // The side panel's pane holds the page.
  QWidget side;
  auto* column = new QVBoxLayout(&side);
  column->setContentsMargins(0, 0, 0, 0);
  auto* pane = new OfficeEditorPane(*workspace, a, false);
  column->addWidget(pane);
  side.resize(720, 560);
  side.show();
  ASSERT_TRUE(waitUntil([&] { return pane->container()->holdsView(); }));
  for (const bool dark : {false, true}) {
    setDark(dark);
    shoot(side, dark ? "office-workspace-pane-dark" : "office-workspace-pane-light");
  }
  setDark(false);
  // The files menu of the side panel's pane, in its order; a file without tasks of its own has
  // an empty history submenu, not a disabled one.
  QMenu* more = pane->moreActionsMenu();
  Q_EMIT more->aboutToShow();
  QStringList items;
  for (QAction* action : more->actions()) items << action->text();
  EXPECT_EQ(items,
            QStringList({"用新窗口打开", "保存", "另存为…", "切换到只读", "打印…", "清除选区引用",
                         "重新连接并恢复草稿", "移到文件工作台", "新建文件任务", "文件历史任务",
                         "在文件管理器中显示", "用系统程序打开"}));
  const OfficeScope scope = officeScopedDefaults(workspace->settings(), workspace->config());
  const QStringList tasks = OfficeRecentFiles::fileTasks(scope, a->path());
  OfficeRecentFiles::forgetFileTasks(scope, a->path());
  Q_EMIT more->aboutToShow();
  const QAction* history = more->actions().value(items.indexOf("文件历史任务"));
  ASSERT_TRUE(history && history->menu());
  EXPECT_TRUE(history->isEnabled());
  EXPECT_TRUE(history->menu()->actions().isEmpty());
  for (auto task = tasks.crbegin(); task != tasks.crend(); ++task)
    OfficeRecentFiles::rememberFileTask(scope, a->path(), *task);
  // Each opening of the menu rebuilds it; the objects under it stay as many.
  Q_EMIT more->aboutToShow();
  const qsizetype children = more->findChildren<QObject*>().size();
  for (int opening = 0; opening < 5; ++opening) Q_EMIT more->aboutToShow();
  EXPECT_EQ(more->findChildren<QObject*>().size(), children);

  // Into the file workspace: the window's pane takes the same page; the panel shows where it is.
  workspace->moveToWorkspace(a);
  OfficeFileWorkspaceWindow* window = workspace->windowOf(a);
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isFileWorkspace());
  EXPECT_EQ(workspace->lastWorkspaceWindow(), window);
  ASSERT_TRUE(
      waitUntil([&] { return pane->showsPlaceholder() && !pane->container()->holdsView(); }));
  const auto windowHolds = [&](OfficeEditor* editor) {
    for (auto* shown : window->findChildren<OfficeEditorPane*>())
      if (shown->editor() == editor && shown->container()->holdsView()) return true;
    return false;
  };
  ASSERT_TRUE(waitUntil([&] { return windowHolds(a); }));
  ASSERT_TRUE(waitUntil([&] { return window->windowFilePath() == a->path(); }));
  EXPECT_FALSE(window->isWindowModified());
  for (const bool dark : {false, true}) {
    setDark(dark);
    shoot(side, dark ? "office-workspace-placeholder-dark" : "office-workspace-placeholder-light");
  }
  setDark(false);

  // A second tab; Ctrl-Tab goes round; the page of each tab moves, never reloads.
  workspace->moveIntoWindow(b, window);
  EXPECT_EQ(window->model().editors(), (QList<OfficeEditor*>{a, b}));
  EXPECT_EQ(window->model().active(), b);
  ASSERT_TRUE(waitUntil([&] { return windowHolds(b) && !windowHolds(a); }));
  for (const bool dark : {false, true}) {
    setDark(dark);
    shoot(*window, dark ? "office-workspace-window-dark" : "office-workspace-window-light");
  }
  setDark(false);
  QTest::keyClick(window, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(window->model().active(), a);
  ASSERT_TRUE(waitUntil([&] { return windowHolds(a); }));
  window->model().move(a, -1);
  EXPECT_EQ(window->model().editors(), (QList<OfficeEditor*>{a, b})) << "the first tab stays";
  window->model().swapDropped(b->path(), a);
  EXPECT_EQ(window->model().editors(), (QList<OfficeEditor*>{b, a}));
  window->model().swapDropped(QStringLiteral("/没有/这个.md"), a);
  EXPECT_EQ(window->model().editors(), (QList<OfficeEditor*>{b, a}));

  // The edited mark follows the shown document.
  ASSERT_TRUE(edit(*a, QStringLiteral("新的一行\n")).isOk());
  ASSERT_TRUE(waitUntil([&] { return a->dirty() && window->isWindowModified(); }));

  // Ctrl-W on a session's document sends it back to its side panel, edits and page kept.
  QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return !workspace->windowOf(a); }));
  ASSERT_TRUE(
      waitUntil([&] { return pane->container()->holdsView() && !pane->showsPlaceholder(); }));
  EXPECT_EQ(a->instance(), page);
  EXPECT_TRUE(a->dirty());
  EXPECT_EQ(window->model().editors(), QList<OfficeEditor*>{b});
  ASSERT_TRUE(waitUntil([&] { return window->windowFilePath() == b->path(); }));

  // Back to the side panel by the pane's own way: the last tab leaves, the window closes.
  std::optional<QString> error;
  workspace->returnToSidePanel(b, [&](OfficeOutcome<OfficeDone> done) {
    error = done.isOk() ? QString() : done.error().message;
  });
  EXPECT_EQ(error, QString());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(workspace->lastWorkspaceWindow(), nullptr);
  EXPECT_EQ(b->instance().has_value(), true);
}

// What a page asks of its window: fullscreen, a window of its own, its document chat; and a
// document chat's attachment opens only into the window of its document.
TEST_F(OfficeWorkspaceWindowsTest, PageRequestsAndAttachmentsGoToTheDocumentsWindow) {
  const QString notes = writeFile(QStringLiteral("周报.md"), kWeekly);
  const QString plan = writeFile(QStringLiteral("计划.md"), "# 计划\n");
  const QString third = writeFile(QStringLiteral("附件.md"), "# 附件\n");
  ASSERT_EQ(openNow({notes}), QString());
  ASSERT_EQ(openNow({plan}), QString());
  OfficeEditor* a = workspace->openEditorOf(OfficeFiles::canonicalPath(notes));
  OfficeEditor* b = workspace->openEditorOf(OfficeFiles::canonicalPath(plan));
  ASSERT_TRUE(a && b && opened(*a) && opened(*b));
  const auto pageAsks = [](OfficeEditor& editor, const char* type) {
    postFromPage(editor, QJsonObject{{"proto", OfficeEditor::proto},
                                     {"type", type},
                                     {"instanceId", *editor.instance()},
                                     {"documentKey", *editor.documentKey()},
                                     {"payload", QJsonObject{}}});
  };

  // No window yet: the chat request does nothing, the window request gives the page one.
  pageAsks(*a, "document_chat_requested");
  pageAsks(*a, "independent_window_requested");
  ASSERT_TRUE(waitUntil([&] { return workspace->windowOf(a) != nullptr; }));
  OfficeFileWorkspaceWindow* own = workspace->windowOf(a);
  EXPECT_FALSE(own->isFileWorkspace());
  EXPECT_FALSE(workspace->documentChatVisible(a));
  pageAsks(*a, "document_chat_requested");
  ASSERT_TRUE(waitUntil([&] { return workspace->documentChatVisible(a); }));
  pageAsks(*a, "document_chat_requested");  // shows, never toggles
  pageAsks(*a, "fullscreen_requested");
  ASSERT_TRUE(waitUntil([&] { return own->isMaximized(); }));
  EXPECT_TRUE(workspace->documentChatVisible(a));
  EXPECT_EQ(workspace->windowOf(a), own);

  // Fullscreen for a page without a window opens one for it.
  workspace->zoomEditorWindow(b);
  OfficeFileWorkspaceWindow* other = workspace->windowOf(b);
  ASSERT_TRUE(other && other != own);
  ASSERT_TRUE(waitUntil([&] { return other->isMaximized(); }));

  // A quote from the page brings the window's document chat, which will carry it; the revision
  // may stand beside the target as well as inside it.
  EXPECT_FALSE(workspace->documentChatVisible(b));
  ASSERT_TRUE(ask(*b, QStringLiteral("locate"), {{QStringLiteral("query"), QStringLiteral("计划")}})
                  .isOk());
  eval(*b, QStringLiteral("document.getElementById('quote').click(); true"));
  ASSERT_TRUE(waitUntil([&] { return workspace->documentChatVisible(b); }));
  ASSERT_EQ(b->references().items().size(), 1);
  // The window offers "引用选区" once: the page's own, beside its quote chips.
  qsizetype nativeQuotes = 0;
  for (const QAbstractButton* button : other->findChildren<QAbstractButton*>())
    if (button->text() == QStringLiteral("引用选区") && button->isVisibleTo(other)) ++nativeQuotes;
  EXPECT_EQ(nativeQuotes, 0);
  postFromPage(*b, QJsonObject{{"proto", OfficeEditor::proto},
                               {"type", "reference_requested"},
                               {"instanceId", *b->instance()},
                               {"documentKey", *b->documentKey()},
                               {"payload", QJsonObject{{"action", "add"},
                                                       {"target", QJsonObject{}},
                                                       {"expectedRevision", b->revision()}}}});
  ASSERT_TRUE(waitUntil([&] { return b->references().items().size() == 2; }))
      << b->status().toStdString();

  struct Case {
    QString path;
    OfficeEditor* editor;
    QString expected;
  };
  for (const Case& c :
       {Case{plan, a, QStringLiteral("文件已在其他窗口打开")}, Case{notes, a, QString()},
        Case{third, a, QString()}, Case{third, nullptr, QStringLiteral("文档窗口已关闭")}}) {
    std::optional<QString> result;
    workspace->bringToFront(c.path, c.editor, [&](OfficeOutcome<OfficeDone> done) {
      result = done.isOk() ? QString() : done.error().message;
    });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 20s)) << c.path.toStdString();
    EXPECT_EQ(*result, c.expected) << c.path.toStdString();
  }
  EXPECT_EQ(workspace->windowOf(b), other) << "refused: the other window keeps its file";
  OfficeEditor* attached = workspace->openEditorOf(OfficeFiles::canonicalPath(third));
  ASSERT_TRUE(attached);
  EXPECT_EQ(workspace->windowOf(attached), own);
  EXPECT_EQ(own->model().active(), attached);
}

// However many tabs a window holds, the active one is in view in its strip.
TEST_F(OfficeWorkspaceWindowsTest, TheActiveTabStaysInViewAmongManyTabs) {
  QList<OfficeEditor*> editors;
  for (int i = 1; i <= 8; ++i) {
    const QString path =
        writeFile(QStringLiteral("第%1份很长很长的季度经营复盘周报.md").arg(i), kWeekly);
    ASSERT_EQ(openNow({path}), QString());
    editors << workspace->openEditorOf(OfficeFiles::canonicalPath(path));
    ASSERT_TRUE(editors.last());
  }
  workspace->moveToWorkspace(editors.first());
  OfficeFileWorkspaceWindow* window = workspace->windowOf(editors.first());
  ASSERT_TRUE(window);
  window->resize(720, 600);
  for (OfficeEditor* editor : editors.mid(1)) workspace->moveIntoWindow(editor, window);
  ASSERT_EQ(window->model().active(), editors.last());
  const auto inView = [&](OfficeEditor* editor) {
    QWidget* title = window->tabButton(editor);
    QWidget* viewport = title ? title->parentWidget()->parentWidget()->parentWidget() : nullptr;
    if (!viewport) return false;
    const QPoint at = title->mapTo(viewport, QPoint(0, 0));
    return at.x() >= 0 && at.x() + title->width() <= viewport->width();
  };
  EXPECT_TRUE(waitUntil([&] { return inView(editors.last()); }));
  window->model().setActive(editors.first());
  EXPECT_TRUE(waitUntil([&] { return inView(editors.first()); }));
}

TEST_F(OfficeWorkspaceWindowsTest, AWindowsCloseSequenceStopsAtARefusalWithoutDeadTabs) {
  const QString first = writeFile(QStringLiteral("合同.md"), kWeekly);
  const QString second = writeFile(QStringLiteral("报价.md"), kWeekly);
  const QString third = writeFile(QStringLiteral("纪要.md"), kWeekly);
  // Files opened into windows belong to documents, not sessions: closing them closes them.
  ASSERT_EQ(openNow({first, true}), QString());
  OfficeEditor* a = workspace->openEditorOf(OfficeFiles::canonicalPath(first));
  ASSERT_TRUE(a);
  OfficeFileWorkspaceWindow* window = workspace->windowOf(a);
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->isFileWorkspace());
  EXPECT_EQ(workspace->placeOf(a)->owner.kind(), PanelOwner::Kind::document);
  ASSERT_EQ(openNow({second, true, window}), QString());
  ASSERT_EQ(openNow({third, true, window}), QString());
  const QPointer<OfficeEditor> b = workspace->openEditorOf(OfficeFiles::canonicalPath(second));
  const QPointer<OfficeEditor> c = workspace->openEditorOf(OfficeFiles::canonicalPath(third));
  ASSERT_EQ(window->model().editors(), (QList<OfficeEditor*>{a, b, c}));
  const QPointer<OfficeEditor> firstEditor = a;
  ASSERT_TRUE(opened(*a) && opened(*b) && opened(*c));
  ASSERT_TRUE(edit(*b, QStringLiteral("未保存\n")).isOk());
  ASSERT_TRUE(waitUntil([&] { return b->dirty(); }));

  // The second document's question is cancelled: the first closed and left the strip; the
  // window stays with the rest and may be closed again.
  dialogs.answers = {2};
  window->close();
  EXPECT_TRUE(window->closing());
  ASSERT_TRUE(waitUntil([&] { return !window->closing(); }, 20s));
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(firstEditor.isNull() || firstEditor->closed());
  EXPECT_EQ(window->model().editors(), (QList<OfficeEditor*>{b, c}));
  EXPECT_FALSE(b->closed());
  EXPECT_FALSE(c->closed());
  EXPECT_FALSE(tabOf(PanelOwner::document(workspace->placeOf(b)->owner.id()), first));

  // Saying "不保存" this time closes everything and the window.
  dialogs.answers = {1};
  window->close();
  ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }, 20s));
  EXPECT_TRUE(b.isNull() || b->closed());
  EXPECT_TRUE(c.isNull() || c->closed());
}

TEST_F(OfficeWorkspaceWindowsTest, TheFilesMenuOffersOpeningNewKindsAndTheRecentFiles) {
  const QString notes = writeFile(QStringLiteral("周报.md"), kWeekly);
  ASSERT_EQ(openNow({notes}), QString());
  QWidget bar;
  auto* row = new QVBoxLayout(&bar);
  auto* menuButton = new OfficeFilesMenu(*workspace, false, PanelOwner::session("s1"));
  row->addWidget(menuButton);
  bar.show();
  EXPECT_EQ(
      menuButton->entries(),
      (QStringList{QStringLiteral("打开文件…"), QStringLiteral("在独立窗口打开…"),
                   QStringLiteral("新建 Word 文档"), QStringLiteral("新建 Excel 表格"),
                   QStringLiteral("新建 PPT 演示文稿"), QString(), QStringLiteral("周报.md")}));
  for (const bool dark : {false, true}) {
    setDark(dark);
    QMenu* menu = menuButton->buildMenu();
    menu->popup(QPoint(100, 100));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    shoot(*menu, dark ? "office-workspace-filesmenu-dark" : "office-workspace-filesmenu-light");
    menu->hide();
  }
  setDark(false);
}

}  // namespace
