// The workspace with real editors: opening into side-panel tabs (reuse through links, one editor
// per account, one open at a time), new documents through the save panel, closing them all
// and rechecking them after the agent's tools.
#include "OfficeWorkspaceRig.h"

#include "office/OfficeAccountStore.h"
#include "office/OfficeFiles.h"
#include "office/OfficeSave.h"
#include "office/OfficeTemplates.h"

#include <QFile>
#include <QPointer>

namespace {

const QByteArray kNotes = "# 周报\n\n本周完成了报价单的整理。\n";

using OfficeWorkspaceTest = OfficeWorkspaceRig;

TEST_F(OfficeWorkspaceTest, OpeningReusesTheAccountsEditorOfTheFileAndRunsOneOpenAtATime) {
  const QString notes = writeFile(QStringLiteral("周报.md"), kNotes);
  const QString plan = writeFile(QStringLiteral("计划.md"), "# 计划\n");
  const QString link = QDir(temporaryHome()).filePath(QStringLiteral("周报-链接.md"));
  ASSERT_TRUE(QFile::link(notes, link));

  // The open panel's file lands in the current session's side panel with its editor.
  panels.files = {notes};
  workspace->showOpenPanel(false, false);
  ASSERT_TRUE(waitUntil([&] { return workspace->openEditors().size() == 1; }, 10s));
  OfficeEditor* editor = workspace->openEditors().constFirst();
  const SidePanelTab* tab = tabOf(PanelOwner::session("s1"), notes);
  ASSERT_TRUE(tab);
  EXPECT_EQ(workspace->placeOf(editor)->owner, PanelOwner::session("s1"));
  EXPECT_EQ(workspace->placeOf(editor)->tabId, tab->id);
  EXPECT_EQ(workspace->editorOfTab(PanelOwner::session("s1"), tab->id), editor);
  const OfficeScope scope = officeScopedDefaults(owner.settings, owner.config);
  EXPECT_EQ(OfficeRecentFiles::fileTasks(scope, editor->path()), QStringList{"s1"});
  EXPECT_EQ(OfficeRecentFiles::recentFiles(scope).value(0), editor->path());
  EXPECT_TRUE(toasts.isEmpty()) << toasts.join(u'\n').toStdString();

  // Through a symbolic link or a roundabout path: the same editor, brought forward.
  session = QStringLiteral("s9");
  conversations = {QStringLiteral("s1")};
  EXPECT_EQ(openNow({link}), QString());
  EXPECT_EQ(openNow({QDir(temporaryHome()).filePath(QStringLiteral("docs/../docs/周报.md"))}),
            QString());
  EXPECT_EQ(workspace->openEditors(), QList<OfficeEditor*>{editor});
  EXPECT_EQ(session, QStringLiteral("s1")) << "the chat goes to the editor's session";

  // One open at a time: a second file while the first is read is refused, then opens.
  std::optional<QString> first;
  workspace->open({plan}, [&](OfficeOutcome<OfficeDone> done) {
    first = done.isOk() ? QString() : done.error().message;
  });
  EXPECT_TRUE(workspace->isOpening());
  const QString other = writeFile(QStringLiteral("其他.md"), "# 其他\n");
  EXPECT_EQ(openNow({other}), QStringLiteral("正在打开文件，请完成后重试"));
  ASSERT_TRUE(waitUntil([&] { return first.has_value(); }, 10s));
  EXPECT_EQ(*first, QString());
  EXPECT_EQ(openNow({other}), QString());
  EXPECT_EQ(workspace->openEditors().size(), 3);

  // Another team's account gets its own editor of the same file; the first account's open
  // editor still keeps its tab from being evicted.
  const SidePanelTab notesTab = *tabOf(PanelOwner::session("s1"), notes);
  owner.config.setTenantCode(QStringLiteral("T2"));
  EXPECT_FALSE(store->canEvict()(notesTab));
  EXPECT_EQ(openNow({notes}), QString());
  EXPECT_EQ(workspace->openEditors().size(), 4);
  EXPECT_NE(workspace->openEditorOf(OfficeFiles::canonicalPath(notes)), editor);
}

TEST_F(OfficeWorkspaceTest, NewDocumentsAreWrittenFromTheBlankPackagesAndOpen) {
  const QString folder = QDir(temporaryHome()).filePath(QStringLiteral("docs"));
  QDir().mkpath(folder);
  const QHash<QString, QByteArray> blanks = blankOfficeTemplates();
  for (const QString& kind :
       {QStringLiteral("docx"), QStringLiteral("xlsx"), QStringLiteral("pptx")}) {
    panels.suggested.clear();
    panels.saveTarget = QDir(folder).filePath(QStringLiteral("季度总结.") + kind);
    std::optional<QString> error;
    workspace->create(kind, false, PanelOwner::session("s1"), [&](OfficeOutcome<OfficeDone> done) {
      error = done.isOk() ? QString() : done.error().message;
    });
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }, 10s)) << kind.toStdString();
    EXPECT_EQ(*error, QString()) << kind.toStdString();
    EXPECT_EQ(panels.suggested, QStringList{QStringLiteral("新建文件.") + kind + u'|' + kind});
    EXPECT_EQ(contents(*panels.saveTarget), blanks.value(kind)) << kind.toStdString();
    EXPECT_TRUE(readOfficeFileWithDigest(*panels.saveTarget).isOk()) << kind.toStdString();
    EXPECT_TRUE(workspace->openEditorOf(OfficeFiles::canonicalPath(*panels.saveTarget)))
        << kind.toStdString();
  }

  const struct {
    const char* name;
    QString kind;
    QString target;
    const char* expected;
  } refusals[] = {
      {"lost extension", "docx", "说明.txt", "请保留 .docx 扩展名"},
      {"file open in an editor", "xlsx", "季度总结.xlsx",
       "该文件正在编辑，请选择其他文件名，避免覆盖未保存内容"},
      {"unknown kind", "doc", "旧.doc", "不支持的新建文件格式"},
  };
  for (const auto& c : refusals) {
    panels.saveTarget = QDir(folder).filePath(c.target);
    std::optional<QString> error;
    workspace->create(c.kind, false, std::nullopt, [&](OfficeOutcome<OfficeDone> done) {
      error = done.isOk() ? QString() : done.error().message;
    });
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }, 10s)) << c.name;
    EXPECT_EQ(*error, QString::fromUtf8(c.expected)) << c.name;
  }
  EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("说明.txt"))));

  // An existing document of the kind is replaced, its bytes kept in the backup folder; a
  // cancelled panel does nothing at all.
  const QString old = writeFile(QStringLiteral("旧报告.docx"), blanks.value("docx") + "x");
  panels.saveTarget = old;
  std::optional<QString> replaced;
  workspace->create("docx", false, std::nullopt, [&](OfficeOutcome<OfficeDone> done) {
    replaced = done.isOk() ? QString() : done.error().message;
  });
  ASSERT_TRUE(waitUntil([&] { return replaced.has_value(); }, 10s));
  EXPECT_EQ(*replaced, QString());
  EXPECT_EQ(contents(old), blanks.value("docx"));
  EXPECT_FALSE(QDir(QDir(folder).filePath(".velto-backups")).isEmpty(QDir::Files | QDir::Hidden));
  panels.saveTarget.reset();
  const qsizetype before = workspace->openEditors().size();
  std::optional<QString> cancelled;
  workspace->create("pptx", false, std::nullopt, [&](OfficeOutcome<OfficeDone> done) {
    cancelled = done.isOk() ? QString() : done.error().message;
  });
  EXPECT_EQ(cancelled, QString());
  EXPECT_EQ(workspace->openEditors().size(), before);
}

TEST_F(OfficeWorkspaceTest, ClosingAllEditorsWaitsForOpensAndClosesOnlyTheSessionsAsked) {
  // Nothing open: yes at once, and the private clipboard is emptied.
  ASSERT_TRUE(clipboard->put(officeAccountScope(owner.config), QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("A1")).isOk());
  std::optional<bool> answer;
  workspace->closeAllEditors(std::nullopt, [&](bool all) { answer = all; });
  EXPECT_EQ(answer, true);
  EXPECT_EQ(clipboard->size(), 0);

  const QString mine = writeFile(QStringLiteral("s1.md"), kNotes);
  const QString theirs = writeFile(QStringLiteral("s2.md"), kNotes);
  EXPECT_EQ(openNow({mine, false, nullptr, PanelOwner::session("s1")}), QString());
  EXPECT_EQ(openNow({theirs, false, nullptr, PanelOwner::session("s2")}), QString());
  OfficeEditor* first = workspace->openEditorOf(OfficeFiles::canonicalPath(mine));
  const QPointer<OfficeEditor> second = workspace->openEditorOf(OfficeFiles::canonicalPath(theirs));
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(opened(*first) && opened(*second));

  // While a file opens, closing is refused with a word to the user.
  const QString third = writeFile(QStringLiteral("第三.md"), kNotes);
  std::optional<QString> opening;
  workspace->open({third}, [&](OfficeOutcome<OfficeDone> done) {
    opening = done.isOk() ? QString() : done.error().message;
  });
  answer.reset();
  workspace->closeAllEditors(std::nullopt, [&](bool all) { answer = all; });
  EXPECT_EQ(answer, false);
  EXPECT_EQ(toasts, QStringList{QStringLiteral("正在打开文件，请完成后再操作")});
  ASSERT_TRUE(waitUntil([&] { return opening.has_value(); }, 10s));

  // A deleted session closes its own editors and their tabs; the others stay.
  const QString tabId = tabOf(PanelOwner::session("s2"), theirs)->id;
  answer.reset();
  workspace->closeAllEditors(QStringLiteral("s2"), [&](bool all) { answer = all; });
  ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 20s));
  EXPECT_EQ(answer, true);
  EXPECT_TRUE(second.isNull() || second->closed());
  EXPECT_FALSE(first->closed());
  EXPECT_FALSE(tabOf(PanelOwner::session("s2"), theirs));
  EXPECT_FALSE(workspace->editorOfTab(PanelOwner::session("s2"), tabId));
  // A tab without an editor may always go.
  std::optional<bool> mayGo;
  workspace->closeEditor(PanelOwner::session("s2"), tabId, [&](bool closed) { mayGo = closed; });
  EXPECT_EQ(mayGo, true);

  // After the agent's tools: the session's editors look at their files again at once.
  const QByteArray changed = "# 周报\n\n改过了。\n";
  QFile file(mine);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(changed);
  file.close();
  bool rechecked = false;
  workspace->recheckOpenEditors(QStringLiteral("s1"), [&] { rechecked = true; });
  ASSERT_TRUE(waitUntil([&] { return rechecked; }, 20s));
  EXPECT_TRUE(waitUntil([&] { return first->baseline() == OfficeFiles::contentDigest(changed); }, 20s))
      << first->status().toStdString();
}

// A file of the bound folder that is swapped for a link to a file outside after it was opened
// is neither shown nor written: the re-check after the agent's tools refuses the link, the page
// lets the document go and says why, and a save does not reach the file the link names.
TEST_F(OfficeWorkspaceTest, AFileSwappedForALinkIsRefusedAtTheRecheckAndTheSave) {
  const QString readme = writeFile(QStringLiteral("README.md"), "# 项目\n\n说明文字。\n");
  const QString key = QDir(temporaryHome()).filePath(QStringLiteral(".ssh/id_rsa"));
  QDir().mkpath(QFileInfo(key).absolutePath());
  QFile secret(key);
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.write("-----BEGIN FAKE PRIVATE KEY-----\nFAKE-KEY-TEXT\n");
  secret.close();
  ASSERT_EQ(openNow({readme, false, {}, PanelOwner::session("s1")}), QString());
  QPointer<OfficeEditor> editor = workspace->openEditorOf(OfficeFiles::canonicalPath(readme));
  ASSERT_TRUE(editor && opened(*editor));
  const auto shows = [&](const char* text) {
    return eval(*editor, QStringLiteral("document.body.innerText"))
        .toString()
        .contains(QString::fromUtf8(text));
  };
  ASSERT_TRUE(waitUntil([&] { return shows("说明文字"); }));

  ASSERT_TRUE(QFile::remove(readme));
  ASSERT_TRUE(QFile::link(key, readme));
  bool rechecked = false;
  workspace->recheckOpenEditors(QStringLiteral("s1"), [&] { rechecked = true; });
  ASSERT_TRUE(waitUntil([&] { return rechecked; }, 20s));
  EXPECT_TRUE(waitUntil(
      [&] {
        return editor && editor->status() == QString::fromUtf8(OfficeFiles::linkedAway) &&
               !shows("说明文字");
      },
      20s))
      << (editor ? editor->status().toStdString() : "<gone>");
  ASSERT_TRUE(editor);
  EXPECT_FALSE(shows("FAKE-KEY-TEXT"));

  // The editor's save goes through the same refusal and leaves the key as it was.
  const OfficeOutcome<QString> saved = saveOfficeFile({.path = editor->path(),
                                                       .data = "# 覆盖\n",
                                                       .expectedBaseline = editor->baseline(),
                                                       .inPlace = true});
  ASSERT_FALSE(saved.isOk());
  EXPECT_EQ(saved.error().message, QString::fromUtf8(OfficeFiles::linkedAway));
  EXPECT_EQ(contents(key), QByteArray("-----BEGIN FAKE PRIVATE KEY-----\nFAKE-KEY-TEXT\n"));
}

// An editor that goes while its file is looked at again still lets the walk go on: the next
// editor of the session is rechecked and the caller hears the end, whether the editor was reading
// its file or busy with a check of its own, whose refusal it queues on itself.
TEST_F(OfficeWorkspaceTest, AnEditorGoneDuringTheRecheckDoesNotStopTheWalk) {
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "busy with its own check" : "reading its file");
    const QString tag = busy ? QStringLiteral("2") : QStringLiteral("1");
    const QString gone = writeFile(QStringLiteral("草稿") + tag + QStringLiteral(".md"), "# 草稿\n");
    const QString kept = writeFile(QStringLiteral("周报") + tag + QStringLiteral(".md"), kNotes);
    ASSERT_EQ(openNow({gone, false, {}, PanelOwner::session("s" + tag)}), QString());
    ASSERT_EQ(openNow({kept, false, {}, PanelOwner::session("s" + tag)}), QString());
    QPointer<OfficeEditor> first = workspace->openEditorOf(OfficeFiles::canonicalPath(gone));
    QPointer<OfficeEditor> second = workspace->openEditorOf(OfficeFiles::canonicalPath(kept));
    ASSERT_TRUE(first && opened(*first));
    ASSERT_TRUE(second && opened(*second));

    const QByteArray changed = "# 周报\n\n改过了。\n";
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(changed);
    file.close();
    if (busy) first->checkDiskChanges(true);
    bool rechecked = false;
    workspace->recheckOpenEditors(QStringLiteral("s") + tag, [&] { rechecked = true; });
    delete first.data();
    EXPECT_TRUE(waitUntil([&] { return rechecked; }, 20s));
    EXPECT_TRUE(waitUntil(
        [&] { return second && second->baseline() == OfficeFiles::contentDigest(changed); }, 20s));
  }
}

}  // namespace
