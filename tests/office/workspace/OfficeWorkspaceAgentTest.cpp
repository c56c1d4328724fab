// What the agent gets of the open editors: the block of the shown buffer that goes with a turn,
// and the channel through which it reads and edits that buffer, over real editors whose page
// answers as scripted.
#include "OfficeWorkspaceRig.h"

#include "office/OfficeAccountStore.h"
#include "office/OfficeAgentContract.h"
#include "office/OfficeFiles.h"
#include "office/OfficeTemplates.h"
#include "office/workspace/OfficeDocumentChat.h"
#include "web/host/AssetPageRequests.h"

namespace {

const QString kHeader = QStringLiteral("## 当前打开的 Office 编辑器（含未保存内容）\n");
const QString kUnavailable = QStringLiteral(
    "当前文件上下文暂不可用，本轮选区引用已失效。不得按旧磁盘或历史正文覆盖当前编辑，"
    "请重新读取状态。");
const QString kNotHere = QStringLiteral("文件未在此聊天打开或账号已变化");

// A word-processing page: its text, a selection of the first paragraph and its capabilities.
const char kDocxReplies[] = R"({
  "read_context": {"paragraphs": [{"pi": 0, "text": "第一段文字"}],
                   "selection": {"pi": 0, "endPi": 0, "from": 0, "to": 2, "part": "body"}},
  "read_context:paragraphs": {"paragraphs": [{"pi": 0, "text": "第一段文字"}]},
  "read_context:capabilities": {"version": "docx-edit-1", "commands": ["apply_edit"]}
})";

class OfficeWorkspaceAgentTest : public OfficeWorkspaceRig {
 protected:
  OfficeEditor* openDocx() {
    const QString path = writeFile(QStringLiteral("报告.docx"), blankOfficeTemplates().value("docx"));
    EXPECT_EQ(openNow({path}), QString());
    OfficeEditor* editor = workspace->openEditors().value(0);
    if (editor) scriptPage(*editor, QStringLiteral("docx"), QString::fromUtf8(kDocxReplies));
    return editor;
  }
  void quote(OfficeEditor& editor) {
    std::optional<OfficeOutcome<OfficeDone>> out;
    editor.addSelectionReference(std::nullopt, [&](OfficeOutcome<OfficeDone> done) { out = done; });
    ASSERT_TRUE(waitUntil([&] { return out.has_value(); }, 20s));
    ASSERT_TRUE(out->isOk()) << out->error().message.toStdString();
  }
  std::optional<QString> contextForSend(const QString& sessionId,
                                        std::function<bool()> isCurrent = [] { return true; }) {
    std::optional<std::optional<QString>> out;
    workspace->agentContextForSend(sessionId, isCurrent,
                                   [&](const std::optional<QString>& text) { out = text; });
    EXPECT_TRUE(waitUntil([&] { return out.has_value(); }, 30s));
    return out.value_or(std::nullopt);
  }
  QJsonObject channel(const QString& path, const QString& command, const QJsonObject& payload,
                      const QString& sessionId = QStringLiteral("s1")) {
    std::optional<OfficeOutcome<QJsonObject>> out;
    workspace->runAgentEditorAction(path, command, payload, sessionId,
                                    [&](OfficeOutcome<QJsonObject> reply) { out = reply; });
    EXPECT_TRUE(waitUntil([&] { return out.has_value(); }, 20s));
    if (!out) return {{"error", "<no answer>"}};
    if (!out->isOk()) return {{"error", out->error().message}};
    return out->value();
  }
  OfficeOutcome<QJsonObject> chatTurn(OfficeDocumentChat& chat, const QString& sessionId,
                                      const QString& action) {
    std::optional<OfficeOutcome<QJsonObject>> out;
    chat.turnContext(sessionId, action, [&](OfficeOutcome<QJsonObject> answer) { out = answer; });
    EXPECT_TRUE(waitUntil([&] { return out.has_value(); }, 30s));
    return out.value_or(OfficeOutcome<QJsonObject>(OfficeError{QStringLiteral("<no answer>")}));
  }
  static QString failure(const OfficeOutcome<QJsonObject>& answer) {
    return answer.isOk() ? QStringLiteral("ok") : answer.error().message;
  }
  void bindDocumentChat(OfficeEditor& editor, const QString& sessionId) {
    EXPECT_EQ(failure(chatTurn(workspace->documentChat(&editor), sessionId, "context")), "ok");
  }
  // Get-state answers the page gives from now on: `first` times revision 3, then 4.
  void editAfter(OfficeEditor& editor, int first) {
    eval(editor, QStringLiteral("window.__count = 0;"
                                "Object.defineProperty(window.__replies, 'get_state', {"
                                " configurable: true, get: "
                                "function () { return { revision: window.__count++ < %1 ? 3 : 4 }; }"
                                " }); true")
                     .arg(first));
  }
};

TEST_F(OfficeWorkspaceAgentTest, ATurnCarriesTheShownBufferUntilAnEditComesBetweenTheReads) {
  OfficeEditor* editor = openDocx();
  ASSERT_TRUE(editor);
  quote(*editor);

  const std::optional<QString> text = contextForSend(QStringLiteral("s1"));
  ASSERT_TRUE(text);
  ASSERT_TRUE(text->startsWith(kHeader)) << text->toStdString();
  const qsizetype end = text->indexOf(u'\n', kHeader.size());
  const QJsonObject block =
      QJsonDocument::fromJson(text->mid(kHeader.size(), end - kHeader.size()).toUtf8()).object();
  EXPECT_TRUE(text->mid(end + 1).startsWith(QStringLiteral("通过 velto_native action=office_editor")));
  EXPECT_EQ(block.value("target").toObject(),
            (QJsonObject{{"instanceId", *editor->instance()},
                         {"documentKey", *editor->documentKey()},
                         {"expectedRevision", 3}}));
  EXPECT_EQ(block.value("path").toString(), editor->path());
  EXPECT_FALSE(block.value("context").toObject().contains("selection"));
  EXPECT_EQ(block.value("context").toObject().value("paragraphs").toArray().size(), 1);
  EXPECT_EQ(block.value("capabilities").toObject().value("version").toString(), "docx-edit-1");
  ASSERT_EQ(block.value("references").toArray().size(), 1);
  EXPECT_EQ(block.value("references")[0]["selection"]["text"].toString(), "第一");
  EXPECT_TRUE(editor->references().isEmpty()) << "a reference goes with one turn only";

  // The page's revision moves between the first and the last read: the agent is told the
  // buffer is unavailable and the waiting reference is gone.
  quote(*editor);
  editAfter(*editor, 2);
  EXPECT_EQ(contextForSend(QStringLiteral("s1")), kUnavailable);
  EXPECT_TRUE(editor->references().isEmpty());

  // A send that is no longer the pending one, another session and a hidden panel get nothing.
  editAfter(*editor, 100);
  quote(*editor);
  EXPECT_EQ(contextForSend(QStringLiteral("s1"), [] { return false; }), std::nullopt);
  EXPECT_EQ(editor->references().items().size(), 1) << "nothing is dropped for a dropped send";
  EXPECT_EQ(contextForSend(QStringLiteral("s2")), std::nullopt);
  store->mutate(PanelOwner::session("s1"),
                [](SidePanelState& state, SidePanelClock&) { state.setVisible(false); });
  EXPECT_EQ(contextForSend(QStringLiteral("s1")), std::nullopt);
}

TEST_F(OfficeWorkspaceAgentTest, TheChannelServesTheCallingSessionsBufferOfTheSignedInAccount) {
  OfficeEditor* editor = openDocx();
  ASSERT_TRUE(editor);
  const QString path = editor->path();
  const QJsonObject identity{{"instanceId", *editor->instance()},
                             {"documentKey", *editor->documentKey()},
                             {"expectedRevision", 3}};

  // A first read, with no identity yet, hands out the identity and the rules.
  const QJsonObject state = channel(path, "get_state", {});
  EXPECT_EQ(state.value("target").toObject(), identity);
  EXPECT_EQ(state.value("toolContract").toObject(), OfficeAgentContract::officeAgentContract());

  // Every other command names the buffer it was computed against; the page never sees the
  // identity, only the revision.
  QJsonObject read = identity;
  read.insert("count", 5);
  EXPECT_EQ(channel(path, "read_context", read).value("paragraphs").toArray().size(), 1);
  const QString seen = lastSeen(*editor, QStringLiteral("read_context"));
  EXPECT_TRUE(seen.contains("\"expectedRevision\":3")) << seen.toStdString();
  EXPECT_TRUE(seen.contains("\"count\":5")) << seen.toStdString();
  EXPECT_FALSE(seen.contains("instanceId") || seen.contains("documentKey")) << seen.toStdString();

  // A stale identity gets the mismatch answer and the page receives nothing.
  QJsonObject edit = identity;
  edit.insert("edits", QJsonArray{QJsonObject{{"pi", 0}, {"text", "新文字"}}});
  QJsonObject stale = edit;
  stale.insert("instanceId", "an-old-page");
  eval(*editor, QStringLiteral("window.__seen = []; true"));
  EXPECT_EQ(channel(path, "apply_edit", stale),
            (QJsonObject{{"ok", false},
                         {"code", "office_target_mismatch"},
                         {"executed", false},
                         {"error", "实例、文件或修订无效；重读 get_state，不要重放旧写操作"},
                         {"recovery", QJsonObject{{"action", "office_editor"},
                                                  {"path", path},
                                                  {"command", "get_state"},
                                                  {"payload", QJsonObject{}}}}}));
  EXPECT_EQ(lastSeen(*editor, QStringLiteral("")), QString());

  struct Refusal {
    QString path, command, session;
    QString error;
  };
  const Refusal refusals[] = {
      {path, "save", "s1", "此通道不提供磁盘写入、关闭或任意脚本执行"},
      {path, "get_state", "", kNotHere},
      {path, "get_state", "s2", kNotHere},
      {"relative.docx", "get_state", "s1", "请选择支持格式的完整本地文件路径"},
      {path + ".txt", "get_state", "s1", "请选择支持格式的完整本地文件路径"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE((refusal.command + u' ' + refusal.session).toStdString());
    EXPECT_EQ(channel(refusal.path, refusal.command, identity, refusal.session),
              (QJsonObject{{"error", refusal.error}}));
  }

  // The same file in another session's document chat serves that session too.
  bindDocumentChat(*editor, QStringLiteral("s2"));
  EXPECT_EQ(channel(path, "get_state", {}, "s2").value("target").toObject(), identity);

  // A page in view mode reads but does not write.
  eval(*editor, QStringLiteral("window.__replies.read_context.ui = { mode: 'view' }; true"));
  EXPECT_TRUE(channel(path, "read_context", identity).value("ok").toBool());
  EXPECT_TRUE(editor->readOnly());
  EXPECT_EQ(channel(path, "apply_edit", edit), (QJsonObject{{"error", "当前文件为只读"}}));

  // Another account's turn does not reach this account's buffer.
  owner.config.setTenantCode(QStringLiteral("T2"));
  EXPECT_EQ(channel(path, "get_state", {}), (QJsonObject{{"error", kNotHere}}));
}

TEST_F(OfficeWorkspaceAgentTest, TheDocumentChatsTurnsCarryItsSessionsHeadersAndTheBuffer) {
  OfficeEditor* editor = openDocx();
  ASSERT_TRUE(editor);
  neighbours->answers.clientCapabilities = [](const QString& sessionId) {
    return QJsonArray{QJsonObject{{"side_panel", sessionId}}};
  };
  OfficeDocumentChat& chat = workspace->documentChat(editor);
  const OfficeScope scope = officeScopedDefaults(owner.settings, owner.config);

  // Before the page names a session: headers and capabilities, nothing bound, no turn.
  const OfficeOutcome<QJsonObject> first = chatTurn(chat, "", "context");
  ASSERT_TRUE(first.isOk());
  EXPECT_EQ(first.value().value("headers").toObject(),
            (QJsonObject{{"X-Client-OS", "macos"}, {"X-Client-Platform", "mac"}}));
  EXPECT_EQ(first.value().value("client_caps").toArray(),
            (QJsonArray{QJsonObject{{"side_panel", ""}}}));
  EXPECT_EQ(chat.sessionId(), std::nullopt);
  EXPECT_EQ(failure(chatTurn(chat, "", "turn")), "请先建立文档对话");
  EXPECT_EQ(failure(chatTurn(chat, "D1", "send")), "文档对话不提供此主窗口操作");

  // The page's session becomes the document's, remembered for the file.
  bindDocumentChat(*editor, "D1");
  EXPECT_EQ(chat.sessionId(), "D1");
  EXPECT_EQ(officeDocumentChatSession(editor->path(), scope), "D1");
  EXPECT_EQ(OfficeRecentFiles::fileTasks(scope, editor->path()).value(0), "D1");
  const OfficeOutcome<QJsonObject> turn = chatTurn(chat, "D1", "turn");
  ASSERT_TRUE(turn.isOk()) << turn.error().message.toStdString();
  EXPECT_EQ(turn.value().value("client_caps").toArray(),
            (QJsonArray{QJsonObject{{"side_panel", "D1"}}}));
  EXPECT_TRUE(turn.value().value("extra_context").toString().startsWith(kHeader));
  EXPECT_TRUE(turn.value().value("extra_context").toString().contains(editor->path()));

  // The page moved to another session: a turn of the old one is refused.
  bindDocumentChat(*editor, "D2");
  EXPECT_EQ(failure(chatTurn(chat, "D1", "turn")), "文档对话已切换，请重新选择当前会话");

  // A tool run in the document chat's session looks at the document's file again.
  const QString path = editor->path();
  const QByteArray kept = contents(path);
  ASSERT_TRUE(QFile::remove(path));
  bool rechecked = false;
  workspace->recheckOpenEditors(QStringLiteral("D2"), [&] { rechecked = true; });
  ASSERT_TRUE(waitUntil([&] { return rechecked; }, 20s));
  EXPECT_FALSE(editor->status().isEmpty()) << "the missing file is noticed";
  QFile back(path);
  ASSERT_TRUE(back.open(QIODevice::WriteOnly) && back.write(kept) == kept.size());
  back.close();

  // Without a page a new chat cannot start: the session stays and the panel says why.
  chat.startNewChat();
  EXPECT_EQ(chat.failure(), "文档对话尚未就绪");
  EXPECT_EQ(chat.sessionId(), "D2");

  // An attachment only opens while the chat shows beside its document.
  std::optional<QString> opened;
  chat.openAttachment("D2", {"https://oss.velto.test/a.docx", "a.docx", "r1"},
                      [&](const QString& error) { opened = error; });
  EXPECT_EQ(opened, "文件或会话已变化");

  // Gone with the account: every later request fails.
  owner.config.setTenantCode(QStringLiteral("T2"));
  EXPECT_EQ(failure(chatTurn(chat, "D2", "context")), "文档或账号已变化，请重新打开文档对话");
}

TEST_F(OfficeWorkspaceAgentTest, ChatTasksOfAFileFollowItsEditorAndItsSaveUnderANewName) {
  const QString notes = writeFile(QStringLiteral("周报.md"), "# 周报\n");
  const QString other = writeFile(QStringLiteral("其他.md"), "# 其他\n");
  ASSERT_EQ(openNow({other}), QString());
  ASSERT_EQ(openNow({notes}), QString());
  OfficeEditor* editor = workspace->openEditorOf(OfficeFiles::canonicalPath(notes));
  ASSERT_TRUE(editor && opened(*editor));
  QStringList made = {QStringLiteral("n1")}, renamed;
  neighbours->answers.createConversation = [&](std::function<void(std::optional<QString>)> done) {
    done(made.isEmpty() ? std::nullopt : std::optional(made.takeFirst()));
  };
  neighbours->answers.renameConversation = [&](const QString& id, const QString& title) {
    renamed << id + u'|' + title;
  };
  const auto attach = [&](bool newTask, std::optional<QString> history) {
    std::optional<QString> out;
    workspace->attach(editor, newTask, history, [&](OfficeOutcome<OfficeDone> done) {
      out = done.isOk() ? QString() : done.error().message;
    });
    EXPECT_TRUE(waitUntil([&] { return out.has_value(); }));
    return out.value_or(QStringLiteral("<no answer>"));
  };
  const OfficeScope scope = officeScopedDefaults(owner.settings, owner.config);

  // A new task is a new session titled with the file name; the tab moves into its panel.
  EXPECT_EQ(attach(true, std::nullopt), QString());
  EXPECT_EQ(renamed, QStringList{"n1|周报.md"});
  EXPECT_EQ(workspace->placeOf(editor)->owner, PanelOwner::session("n1"));
  EXPECT_EQ(session, QStringLiteral("n1"));
  ASSERT_TRUE(tabOf(PanelOwner::session("n1"), notes));
  EXPECT_FALSE(tabOf(PanelOwner::session("s1"), notes));
  EXPECT_EQ(workspace->placeOf(editor)->tabId, tabOf(PanelOwner::session("n1"), notes)->id);
  EXPECT_EQ(OfficeRecentFiles::fileTasks(scope, editor->path()), (QStringList{"n1", "s1"}));

  // Another file's task is no history of this one; no new session leaves everything in place.
  EXPECT_EQ(attach(false, QStringLiteral("s9")), QStringLiteral("此历史任务不属于当前文件"));
  EXPECT_EQ(attach(true, std::nullopt), QStringLiteral("未能建立文件任务，或身份已变化"));
  EXPECT_EQ(workspace->placeOf(editor)->owner, PanelOwner::session("n1"));
  EXPECT_EQ(attach(false, QStringLiteral("s1")), QString());
  EXPECT_EQ(workspace->placeOf(editor)->owner, PanelOwner::session("s1"));
  EXPECT_EQ(attach(false, QStringLiteral("n1")), QString());

  // Saved under a new name: tasks, the document chat, the own title and the tab go along.
  bindDocumentChat(*editor, "D1");
  dialogs.saveAs = QDir(temporaryHome()).filePath(QStringLiteral("docs/周报-定稿.md"));
  std::optional<OfficeOutcome<OfficeDone>> saved;
  editor->save(true, [&](OfficeOutcome<OfficeDone> done) { saved = done; });
  ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }, 20s));
  ASSERT_TRUE(saved->isOk()) << saved->error().message.toStdString();
  const QString moved = OfficeFiles::canonicalPath(*dialogs.saveAs);
  ASSERT_TRUE(waitUntil([&] { return tabOf(PanelOwner::session("n1"), moved) != nullptr; }));
  EXPECT_EQ(OfficeRecentFiles::fileTasks(scope, moved), (QStringList{"D1", "n1", "s1"}));
  EXPECT_TRUE(OfficeRecentFiles::fileTasks(scope, notes).isEmpty());
  EXPECT_EQ(officeDocumentChatSession(moved, scope), "D1");
  EXPECT_EQ(renamed.last(), "n1|周报-定稿.md");
  EXPECT_TRUE(waitUntil(
      [&] { return tabOf(PanelOwner::session("n1"), moved)->title == "周报-定稿.md"; }));

  // A document's own window goes back to the side panel through a new task of its own.
  const QString alone = writeFile(QStringLiteral("独立.md"), "# 独立\n");
  ASSERT_EQ(openNow({alone, true}), QString());
  OfficeEditor* windowed = workspace->openEditorOf(OfficeFiles::canonicalPath(alone));
  ASSERT_TRUE(windowed && workspace->windowOf(windowed));
  EXPECT_EQ(workspace->placeOf(windowed)->owner.kind(), PanelOwner::Kind::document);
  made = {QStringLiteral("n2")};
  std::optional<QString> returned;
  workspace->returnToSidePanel(windowed, [&](OfficeOutcome<OfficeDone> done) {
    returned = done.isOk() ? QString() : done.error().message;
  });
  ASSERT_TRUE(waitUntil([&] { return returned.has_value(); }));
  EXPECT_EQ(*returned, QString());
  EXPECT_EQ(workspace->placeOf(windowed)->owner, PanelOwner::session("n2"));
  EXPECT_EQ(workspace->windowOf(windowed), nullptr);
  EXPECT_TRUE(tabOf(PanelOwner::session("n2"), alone));
}

TEST(OfficeAgentContractTest, PdfGuidanceIsFullOnlyForADeclaredEditingPage) {
  const QJsonObject full{{"version", "pdf-edit-1"},
                         {"commands", QJsonArray{"read_context", "preview_edit", "apply_edit"}},
                         {"operations", QJsonObject{}}};
  const QString readOnly = OfficeAgentContract::officePDFGuidance(std::nullopt);
  EXPECT_TRUE(readOnly.startsWith(QStringLiteral("当前宿主尚未声明 PDF 编辑能力")));
  EXPECT_TRUE(OfficeAgentContract::officePDFGuidance(full).startsWith(QStringLiteral("PDF 支持")));
  for (const char* missing : {"version", "commands", "operations"}) {
    QJsonObject partial = full;
    partial.remove(QLatin1String(missing));
    EXPECT_EQ(OfficeAgentContract::officePDFGuidance(partial), readOnly) << missing;
  }
  QJsonObject noApply = full;
  noApply.insert("commands", QJsonArray{"preview_edit"});
  EXPECT_EQ(OfficeAgentContract::officePDFGuidance(noApply), readOnly);
}

TEST(OfficeAgentContractTest, ATargetMatchesItsBufferWithAnIntegralRevision) {
  const std::optional<QString> instance = QStringLiteral("i"), document = QStringLiteral("d");
  const auto payload = [](const QJsonValue& revision) {
    QJsonObject object{{"instanceId", "i"}, {"documentKey", "d"}};
    if (!revision.isUndefined()) object.insert("expectedRevision", revision);
    return object;
  };
  EXPECT_TRUE(OfficeEditor::matchesTarget(payload(12.0), instance, document));
  for (const QJsonValue& revision :
       {QJsonValue("12"), QJsonValue(12.5), QJsonValue(true), QJsonValue(QJsonValue::Undefined)})
    EXPECT_FALSE(OfficeEditor::matchesTarget(payload(revision), instance, document));
  EXPECT_FALSE(OfficeEditor::matchesTarget(payload(12), std::nullopt, document));
  EXPECT_FALSE(OfficeEditor::matchesTarget(payload(12), QString(), document));
  EXPECT_FALSE(OfficeEditor::matchesTarget(payload(12), QStringLiteral("j"), document));
}

}  // namespace
