// The editor with its real page: opening in order, saving through the safe save, the bridge's
// refusals, deadlines and stale replies, the disk check, drafts across views, closing and a
// killed page process.
#include "OfficeEditorRig.h"

#include "web/ScriptMessage.h"
#include "web/ShippedPages.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEnginePage>

#include <signal.h>

namespace {

const QByteArray kNotes = "# 周报\n\n本周完成了报价单的整理。\n";

class OfficeEditorTest : public OfficeEditorRig {
 protected:
  // Replaces the page's receiver with one that keeps every envelope unanswered.
  static void holdCommands(OfficeEditor& editor) {
    eval(editor, QStringLiteral("window.__held = []; window.__VELTO_OFFICE_RECEIVE__ = "
                                "function (e) { window.__held.push(e); }; true"));
  }
  // Answers the held command at `index` as the page would, with `payload`.
  static void answerHeld(OfficeEditor& editor, int index, const QString& payload) {
    eval(editor, QStringLiteral("(function (e) { window.__VELTO_OFFICE_NATIVE__.postMessage({"
                                "proto: e.proto, type: e.type + '.result', instanceId: "
                                "e.instanceId, documentKey: e.documentKey || undefined, reqId: "
                                "e.reqId, payload: %2 }); return true; })(window.__held[%1])")
                     .arg(index)
                     .arg(payload));
  }
  // How many drafts the page's storage holds, as "[n]" once known.
  static QString draftKeys(OfficeEditor& editor) {
    eval(editor,
         QStringLiteral(
             "window.__drafts = '';"
             "indexedDB.open('velto-office-drafts', 1).onsuccess = function (e) {"
             "  var r = e.target.result.transaction('drafts').objectStore('drafts').count();"
             "  r.onsuccess = function () { window.__drafts = '[' + r.result + ']'; }; }; true"));
    QString keys;
    waitUntil([&] {
      keys = eval(editor, QStringLiteral("window.__drafts || ''")).toString();
      return !keys.isEmpty();
    });
    return keys;
  }
  static int held(OfficeEditor& editor) {
    return eval(editor, QStringLiteral("window.__held.length")).toInt();
  }
  OfficeOutcome<QJsonObject> edit(OfficeEditor& editor, int from, int to, const QString& text) {
    return ask(editor, QStringLiteral("apply_edit"),
               {{QStringLiteral("from"), from},
                {QStringLiteral("to"), to},
                {QStringLiteral("text"), text},
                {QStringLiteral("expectedRevision"), editor.revision()}});
  }
};

TEST_F(OfficeEditorTest, OpensMarkdownInOrderAndSavesEditsThroughTheSafeSave) {
  const QString path = writeFile(QStringLiteral("周报.md"), kNotes);
  LogCapture log(QStringLiteral("OfficeEditor"));
  auto editor = open(path);
  EXPECT_EQ(QUrlQuery(editor->pageURL()).queryItemValue(QStringLiteral("format")),
            QStringLiteral("markdown"));
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  EXPECT_EQ(sent(log).mid(0, 3),
            (QStringList{QStringLiteral("configure"), QStringLiteral("configure"),
                         QStringLiteral("open")}));
  EXPECT_EQ(pageText(*editor), QString::fromUtf8(kNotes));
  EXPECT_EQ(editor->baseline(), OfficeFiles::contentDigest(kNotes));
  EXPECT_EQ(editor->documentKey(), editor->expectedKey());
  EXPECT_EQ(editor->title(), QStringLiteral("周报.md"));

  ASSERT_EQ(outcome(edit(*editor, 0, 4, QStringLiteral("# 第十周周报"))), QStringLiteral("ok"));
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
  EXPECT_EQ(editor->title(), QStringLiteral("周报.md *"));
  EXPECT_EQ(clock->live(5s), 1) << "a dirty Markdown document saves itself after a pause";

  // "保存" in the page: the page asks, the app writes in place and confirms.
  eval(*editor, QStringLiteral("document.getElementById('save').click(); true"));
  const QByteArray saved = "# 第十周周报\n\n本周完成了报价单的整理。\n";
  ASSERT_TRUE(waitUntil([&] { return contents(path) == saved && !editor->saving(); }, 10s))
      << editor->status().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !editor->dirty(); }));
  EXPECT_TRUE(editor->status().isEmpty()) << editor->status().toStdString();
  EXPECT_EQ(editor->baseline(), OfficeFiles::contentDigest(saved));
  EXPECT_TRUE(dialogs.suggested.isEmpty()) << "an in-place save shows no panel";
  EXPECT_EQ(clock->live(5s), 0) << "saved: nothing left to save by itself";
  EXPECT_EQ(QFileInfo(path).permissions() & QFileDevice::WriteOwner, QFileDevice::WriteOwner);

  // "另存为…" from the app always reaches the panel, whatever the export says.
  dialogs.saveAs = QDir(temporaryHome()).filePath(QStringLiteral("docs/周报-定稿.md"));
  std::optional<OfficeOutcome<OfficeDone>> result;
  editor->save(true, [&](OfficeOutcome<OfficeDone> done) { result = done; });
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 10s));
  ASSERT_TRUE(result->isOk()) << result->error().message.toStdString();
  EXPECT_EQ(dialogs.suggested, QStringList{QStringLiteral("周报.md")});
  EXPECT_EQ(contents(*dialogs.saveAs), saved);
  ASSERT_TRUE(waitUntil([&] { return editor->path() == OfficeFiles::canonicalPath(*dialogs.saveAs); }));
  EXPECT_EQ(editor->documentKey(), editor->expectedKey());
}

// The file reaches the page as its bytes at an address of the page's own origin, not as Base64
// text inside the "open" script: the address answers once, and a page of another origin gets
// nothing from it and does not use it up.
TEST_F(OfficeEditorTest, TheFileReachesThePageAtAnAddressThatAnswersItsOwnPageOnce) {
  const QString path = writeFile(QStringLiteral("周报.md"), kNotes);
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  scriptPage(*editor, QStringLiteral("markdown"), QStringLiteral("{}"));
  const QJsonObject payload =
      QJsonDocument::fromJson(lastSeen(*editor, QStringLiteral("open ")).mid(5).toUtf8()).object();
  EXPECT_FALSE(payload.contains(QStringLiteral("base64")));
  const QString url = payload.value(QStringLiteral("bytesUrl")).toString();
  EXPECT_TRUE(url.startsWith(editor->base().toString() + QStringLiteral("document/")))
      << url.toStdString();

  const QString other = ShippedPages::offer(editor->base(), "其他页面读不到", 10s).toString();
  WebView stranger(profile);
  std::optional<bool> loaded;
  QObject::connect(stranger.page(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
  stranger.page()->setHtml(QStringLiteral("<!doctype html><p>另一个来源</p>"),
                           QUrl(QStringLiteral("velto-page://another-page/")));
  ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }));
  const QByteArray quoted = QJsonDocument(QJsonArray{other}).toJson(QJsonDocument::Compact);
  stranger.evaluate(
      QStringLiteral(
          "window.__read = null; (function () { var r = new XMLHttpRequest();"
          "r.open('GET', %1[0]); r.onload = function () { window.__read = 'read'; };"
          "r.onerror = function () { window.__read = '<failed>'; }; r.send(); })(); true")
          .arg(QString::fromUtf8(quoted)),
      {});
  QString strangerRead;
  ASSERT_TRUE(waitUntil([&] {
    bool done = false;
    stranger.evaluate(QStringLiteral("window.__read"), [&](const QVariant& value) {
      strangerRead = value.toString();
      done = true;
    });
    waitUntil([&] { return done; });
    return !strangerRead.isEmpty();
  }));
  EXPECT_EQ(strangerRead, QStringLiteral("<failed>"));

  EXPECT_EQ(readInPage(*editor, other),
            QString::fromLatin1(QByteArray("其他页面读不到").toBase64()));
  EXPECT_EQ(readInPage(*editor, other), QStringLiteral("<failed>")) << "an address answers once";
  // The scripted page did not take the opening's bytes: they are the file's.
  EXPECT_EQ(readInPage(*editor, url), QString::fromLatin1(kNotes.toBase64()));
  EXPECT_EQ(readInPage(*editor, url), QStringLiteral("<failed>"));
}

// A text file keeps its byte-order mark and its line separator through an edit and a save; a
// file just opened is not taken for edited because its lines end otherwise.
TEST_F(OfficeEditorTest, TextFilesKeepTheirMarkAndLineEndsWhenSaved) {
  const struct {
    const char* name;
    QByteArray bytes;
    QByteArray saved;
  } cases[] = {
      {"标记.md", "\xEF\xBB\xBF# 标题\r\n\r\n正文。\r\n", "\xEF\xBB\xBF# 新标题\r\n\r\n正文。\r\n"},
      {"标记.html", "\xEF\xBB\xBF<h1>标题</h1>\r\n<p>正文。</p>\r\n",
       "\xEF\xBB\xBF<h1>新标题</h1>\r\n<p>正文。</p>\r\n"},
      {"换行.md", "# 标题\r\n正文。\r\n", "# 新标题\r\n正文。\r\n"},
      {"平常.md", "# 标题\n正文。\n", "# 新标题\n正文。\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = writeFile(QString::fromUtf8(c.name), c.bytes);
    auto editor = open(path);
    ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
    EXPECT_FALSE(editor->dirty());
    const qsizetype at = pageText(*editor).indexOf(QStringLiteral("标题"));
    ASSERT_GE(at, 0);
    ASSERT_EQ(outcome(edit(*editor, int(at), int(at), QStringLiteral("新"))), QStringLiteral("ok"));
    ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
    eval(*editor, QStringLiteral("document.getElementById('save').click(); true"));
    ASSERT_TRUE(waitUntil([&] { return !editor->dirty() && !editor->saving(); }, 10s))
        << editor->status().toStdString();
    EXPECT_EQ(contents(path), c.saved);
  }
}

TEST_F(OfficeEditorTest, FailedSavesKeepTheFileAndTheEditsAndSayWhy) {
  const QString path = writeFile(QStringLiteral("说明.md"), kNotes);
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor));
  ASSERT_TRUE(edit(*editor, 0, 0, QStringLiteral("新的一行\n")).isOk());
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));

  const struct {
    const char* name;
    std::optional<QString> panel;
    const char* expected;
  } cases[] = {
      {"cancelled panel", std::nullopt, "已取消另存，修改仍保留"},
      {"wrong extension", QStringLiteral("docs/说明.txt"), "另存为必须保留正确格式扩展名"},
  };
  for (const auto& c : cases) {
    dialogs.saveAs = c.panel ? std::optional(QDir(temporaryHome()).filePath(*c.panel)) : std::nullopt;
    std::optional<OfficeOutcome<OfficeDone>> result;
    editor->save(true, [&](OfficeOutcome<OfficeDone> done) { result = done; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 10s)) << c.name;
    ASSERT_FALSE(result->isOk()) << c.name;
    EXPECT_EQ(result->error().message, QString::fromUtf8(c.expected)) << c.name;
    EXPECT_EQ(contents(path), kNotes) << c.name;
    EXPECT_FALSE(editor->saving()) << c.name;
  }
  EXPECT_TRUE(pageText(*editor).startsWith(QStringLiteral("新的一行")));
  EXPECT_TRUE(editor->dirty());

  // The page repeats an export id: the app acts on it once; one without an id is refused.
  const QString base64 = QString::fromLatin1(QByteArray("已改写").toBase64());
  for (int i = 0; i < 2; ++i)
    postFromPage(*editor, QJsonObject{{"proto", OfficeEditor::proto},
                                      {"type", "save_requested"},
                                      {"instanceId", *editor->instance()},
                                      {"documentKey", *editor->documentKey()},
                                      {"payload", QJsonObject{{"saveId", "same-id"},
                                                              {"base64", base64},
                                                              {"baseline", *editor->baseline()},
                                                              {"dirty", true}}}});
  ASSERT_TRUE(waitUntil([&] { return contents(path) == "已改写" && !editor->saving(); }, 10s));
  const QString baseline = *editor->baseline();
  postFromPage(*editor, QJsonObject{{"proto", OfficeEditor::proto},
                                    {"type", "save_requested"},
                                    {"instanceId", *editor->instance()},
                                    {"documentKey", *editor->documentKey()},
                                    {"payload", QJsonObject{{"base64", base64}}}});
  ASSERT_TRUE(waitUntil([&] { return editor->status() == QStringLiteral("导出缺少确认编号"); }));
  EXPECT_EQ(*editor->baseline(), baseline);
}

TEST_F(OfficeEditorTest, SaveAsReachesThePanelEvenWhenTheExportDoesNotAskForIt) {
  const QString path = writeFile(QStringLiteral("h.md"), kNotes);
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor));
  holdCommands(*editor);
  std::optional<OfficeOutcome<OfficeDone>> result;
  editor->save(true, [&](OfficeOutcome<OfficeDone> done) { result = done; });
  ASSERT_TRUE(waitUntil([&] { return held(*editor) == 1; }));
  answerHeld(*editor, 0, QStringLiteral("{ ok: true }"));
  ASSERT_TRUE(waitUntil([&] { return held(*editor) == 2; }));
  answerHeld(*editor, 1, QStringLiteral("{ ok: true, saveId: 'e1', base64: btoa('new text') }"));
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 10s));
  EXPECT_EQ(dialogs.suggested, QStringList{QStringLiteral("h.md")});
  EXPECT_EQ(result->isOk() ? QString() : result->error().message,
            QStringLiteral("已取消另存，修改仍保留"));
  EXPECT_EQ(contents(path), kNotes);
}

TEST_F(OfficeEditorTest, BridgeRefusesTimesOutAndPairsRepliesOnce) {
  auto editor = open(writeFile(QStringLiteral("a.md"), kNotes));
  ASSERT_TRUE(opened(*editor));
  LogCapture log(QStringLiteral("OfficeEditor"));

  // The Markdown page has no spreadsheet to copy out.
  EXPECT_EQ(outcome(ask(*editor, QStringLiteral("export_xlsx_copy"))),
            QStringLiteral("编辑器未就绪或未声明支持 export_xlsx_copy"));
  EXPECT_TRUE(sent(log).isEmpty()) << "a refused command never reaches the page";

  holdCommands(*editor);
  const auto request = [&](std::optional<OfficeOutcome<QJsonObject>>& into) {
    editor->request(QStringLiteral("get_state"), {},
                    [&into](OfficeOutcome<QJsonObject> result) { into = result; });
  };
  // Deadline, then the late reply only updates state.
  std::optional<OfficeOutcome<QJsonObject>> late;
  request(late);
  ASSERT_TRUE(waitUntil([&] { return held(*editor) == 1; }));
  EXPECT_EQ(clock->fire(45s), 1);
  ASSERT_TRUE(waitUntil([&] { return late.has_value(); }));
  EXPECT_EQ(outcome(*late),
            QStringLiteral("编辑器操作超时；不要重发旧写操作，请重新读取状态"));
  answerHeld(*editor, 0, QStringLiteral("{ ok: true, revision: 42 }"));
  ASSERT_TRUE(waitUntil([&] { return editor->revision() == 42; }));

  // Two replies to one request: the first settles it; a reply that is not ok says why.
  std::optional<OfficeOutcome<QJsonObject>> twice, refused;
  request(twice);
  request(refused);
  ASSERT_TRUE(waitUntil([&] { return held(*editor) == 3; }));
  answerHeld(*editor, 1, QStringLiteral("{ ok: true, revision: 43 }"));
  answerHeld(*editor, 1, QStringLiteral("{ ok: false, revision: 44 }"));
  answerHeld(*editor, 2, QStringLiteral("{ ok: false, message: '页面拒绝' }"));
  ASSERT_TRUE(waitUntil([&] { return refused.has_value() && editor->revision() == 44; }));
  EXPECT_EQ(outcome(*twice), QStringLiteral("ok"));
  EXPECT_EQ(outcome(*refused), QStringLiteral("页面拒绝"));
  EXPECT_EQ(editor->pendingRequests(), 0);

  // A new page instance fails every waiting request, and its deadlines never fire.
  std::optional<OfficeOutcome<QJsonObject>> first, second;
  request(first);
  request(second);
  ASSERT_TRUE(waitUntil([&] { return held(*editor) == 5; }));
  const QString old = *editor->instance();
  postFromPage(*editor, QJsonObject{{"proto", OfficeEditor::proto},
                                    {"type", "ready"},
                                    {"instanceId", "new-instance"},
                                    {"payload", QJsonObject{{"formats", QJsonArray{"markdown"}},
                                                            {"saveConfirmation", true},
                                                            {"commands", QJsonArray{"configure"}}}}});
  ASSERT_TRUE(waitUntil([&] { return first.has_value() && second.has_value(); }));
  for (const auto* result : {&first, &second})
    EXPECT_EQ(outcome(**result), QStringLiteral("编辑器页面已刷新或关闭，请重新读取状态"));
  EXPECT_EQ(editor->instance(), QStringLiteral("new-instance"));
  // The new opening reads the file in the background before its second setting; this page
  // declares no "open", so the opening ends there with that refusal in the status.
  ASSERT_TRUE(waitUntil([&] {
    return held(*editor) == 7 &&
           editor->status() == QStringLiteral("编辑器未就绪或未声明支持 open");
  })) << editor->status().toStdString();
  EXPECT_EQ(clock->live(45s), 2) << "only the new opening's two settings wait";
  // The retired instance can never come back.
  postFromPage(*editor, QJsonObject{{"proto", OfficeEditor::proto},
                                    {"type", "ready"},
                                    {"instanceId", old},
                                    {"payload", QJsonObject{{"formats", QJsonArray{"markdown"}},
                                                            {"saveConfirmation", true},
                                                            {"commands", QJsonArray{}}}}});
  // A page that cannot open the kind, posted after it, shows in the status once both were read.
  postFromPage(*editor, QJsonObject{{"proto", OfficeEditor::proto},
                                    {"type", "ready"},
                                    {"instanceId", "x"},
                                    {"payload", QJsonObject{{"formats", QJsonArray{"docx"}}}}});
  ASSERT_TRUE(waitUntil([&] {
    return editor->status() == QStringLiteral("网页尚未支持当前文件格式或写盘确认，请更新云文档");
  }));
  EXPECT_EQ(editor->instance(), QStringLiteral("new-instance"));
}

TEST_F(OfficeEditorTest, MalformedAndForeignMessagesChangeNothing) {
  auto editor = open(writeFile(QStringLiteral("b.md"), kNotes));
  ASSERT_TRUE(opened(*editor));
  const QString instance = *editor->instance();
  const QString key = *editor->documentKey();
  const auto body = [&](QJsonObject fields) {
    QJsonObject out{{"proto", OfficeEditor::proto}, {"type", "state_changed"},
                    {"instanceId", instance},       {"documentKey", key},
                    {"payload", QJsonObject{{"dirty", true}, {"revision", 99}}}};
    for (auto it = fields.begin(); it != fields.end(); ++it) {
      if (it.value() == QJsonValue(QStringLiteral("<drop>")))
        out.remove(it.key());
      else
        out.insert(it.key(), it.value());
    }
    return QJsonValue(out);
  };
  const QJsonValue cases[] = {
      QJsonValue(QStringLiteral("just text")),
      QJsonValue(QJsonArray{1, 2}),
      QJsonValue(),
      body({{"proto", "ivra/local/2"}}),
      body({{"payload", "not an object"}}),
      body({{"payload", "<drop>"}}),
      body({{"type", 7}}),
      body({{"instanceId", "someone-else"}}),
      body({{"instanceId", "<drop>"}}),
      body({{"documentKey", "0000"}}),
      body({{"documentKey", "<drop>"}}),
      body({{"type", "ready"}, {"instanceId", "x"}, {"payload", QJsonObject{{"formats", QJsonArray{"docx"}}}}}),
  };
  for (const QJsonValue& c : cases) postFromPage(*editor, c);
  // The same message from outside the editor page's main frame.
  ScriptMessage foreign;
  foreign.body = body({});
  foreign.isMainFrame = false;
  foreign.frameURL = editor->pageURL();
  editor->acceptsMessage(foreign);
  foreign.isMainFrame = true;
  for (const char* url : {"https://office-editor/office-native-host.html",
                          "velto-page://other/office-native-host.html",
                          "velto-page://office-editor/index.html"}) {
    foreign.frameURL = QUrl(QString::fromLatin1(url));
    editor->acceptsMessage(foreign);
  }
  // The last case sets the status, so the page's messages have all been read by then; the
  // foreign ones, handed over directly, are handled on the next turn.
  ASSERT_TRUE(waitUntil([&] {
    return editor->status() == QStringLiteral("网页尚未支持当前文件格式或写盘确认，请更新云文档");
  }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(editor->dirty());
  EXPECT_NE(editor->revision(), 99);
  EXPECT_EQ(editor->instance(), instance);
  EXPECT_EQ(editor->status(), QStringLiteral("网页尚未支持当前文件格式或写盘确认，请更新云文档"))
      << "the one visible trace: a page that cannot open this kind";
  EXPECT_EQ(pageText(*editor), QString::fromUtf8(kNotes));
}

TEST_F(OfficeEditorTest, DiskCheckReloadsACleanPageAndKeepsTheEditsOfADirtyOne) {
  const QString path = writeFile(QStringLiteral("c.md"), kNotes);
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor));

  writeFile(QStringLiteral("c.md"), "外部程序改写的内容\n");
  clock->fire(2s);
  ASSERT_TRUE(waitUntil([&] { return pageText(*editor) == QStringLiteral("外部程序改写的内容\n"); }, 10s));
  EXPECT_EQ(editor->baseline(), OfficeFiles::contentDigest("外部程序改写的内容\n"));
  EXPECT_FALSE(editor->conflict());

  ASSERT_TRUE(edit(*editor, 0, 0, QStringLiteral("我的修改")).isOk());
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
  writeFile(QStringLiteral("c.md"), "又一次外部改写\n");
  clock->fire(2s);
  ASSERT_TRUE(waitUntil([&] { return editor->conflict(); }, 10s));
  EXPECT_EQ(editor->status(), QStringLiteral("磁盘文件已变化，当前编辑仍保留，请另存为。"));
  EXPECT_TRUE(pageText(*editor).startsWith(QStringLiteral("我的修改")));

  // With the conflict the save goes through the panel, never over the changed file.
  dialogs.saveAs = path;
  std::optional<OfficeOutcome<OfficeDone>> result;
  editor->save(false, [&](OfficeOutcome<OfficeDone> done) { result = done; });
  ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 10s));
  EXPECT_EQ(result->isOk() ? QString() : result->error().message,
            QStringLiteral("原件已变化或只读，请另存新文件"));
  EXPECT_EQ(contents(path), "又一次外部改写\n");
}

TEST_F(OfficeEditorTest, ADraftSurvivesANewViewAndReturnsThroughRecover) {
  const QString path = writeFile(QStringLiteral("草稿.md"), kNotes);
  {
    auto editor = open(path);
    ASSERT_TRUE(opened(*editor));
    ASSERT_TRUE(edit(*editor, 0, 0, QStringLiteral("未保存的想法\n")).isOk());
    ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
    // "不保存" tells the page to drop its draft.
    dialogs.answers = {1};
    std::optional<bool> closed;
    editor->requestClose([&](bool done) { closed = done; });
    ASSERT_TRUE(waitUntil([&] { return closed.has_value(); }, 10s));
    EXPECT_TRUE(*closed);
    EXPECT_TRUE(editor->closed());
    EXPECT_EQ(dialogs.asked.value(0),
              QStringLiteral("保存对“草稿.md”的更改？|关闭后未保存的修改将丢失。|保存,不保存,取消"));
  }
  // Nothing to recover now; an editor that just goes keeps the page's draft.
  {
    auto editor = open(path);
    ASSERT_TRUE(opened(*editor));
    EXPECT_EQ(dialogs.asked.size(), 1);
    ASSERT_TRUE(edit(*editor, 0, 0, QStringLiteral("未保存的想法\n")).isOk());
    ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
    ASSERT_TRUE(waitUntil([&] {
      return eval(*editor, QStringLiteral("document.getElementById('state').textContent"))
                 .toString() == QStringLiteral("未保存");
    }));
    // The page keeps its draft in its own storage a moment after the last change.
    ASSERT_TRUE(waitUntil([&] { return draftKeys(*editor) == QStringLiteral("[1]"); }, 10s));
  }
  dialogs.answers = {0};
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor));
  EXPECT_EQ(dialogs.asked.value(1),
            QStringLiteral("恢复文件|发现恢复草稿或操作历史。若磁盘原件已变化，恢复后请另存为。|恢复,丢弃"));
  EXPECT_EQ(pageText(*editor), QStringLiteral("未保存的想法\n") + QString::fromUtf8(kNotes));
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
  EXPECT_FALSE(editor->conflict());
  EXPECT_EQ(contents(path), kNotes);
}

TEST_F(OfficeEditorTest, ClosingAsksOnlyWhenThereIsSomethingToLose) {
  // A page that never announces itself: closed without a question, after the not-ready text.
  auto silent = open(writeFile(QStringLiteral("d.md"), kNotes),
                     QUrl(QStringLiteral("velto-page://no-such-page/")));
  EXPECT_EQ(silent->status(), QStringLiteral("正在连接文件编辑器…"));
  clock->fire(30s);
  EXPECT_EQ(silent->status(),
            QStringLiteral("编辑器未就绪，请确认云文档已部署 Mac 文件宿主；可用系统程序打开文件。"));
  std::optional<bool> closed;
  silent->requestClose([&](bool done) { closed = done; });
  ASSERT_TRUE(waitUntil([&] { return closed.has_value(); }));
  EXPECT_TRUE(*closed);
  EXPECT_TRUE(dialogs.asked.isEmpty());

  const QString path = writeFile(QStringLiteral("e.md"), kNotes);
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor));
  ASSERT_TRUE(edit(*editor, 0, 0, QStringLiteral("改动")).isOk());
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
  LogCapture log(QStringLiteral("OfficeEditor"));
  dialogs.answers = {2};
  closed.reset();
  editor->requestClose([&](bool done) { closed = done; });
  std::optional<bool> again;
  editor->requestClose([&](bool done) { again = done; });
  ASSERT_TRUE(waitUntil([&] { return closed.has_value() && again.has_value(); }, 10s));
  EXPECT_FALSE(*closed) << "取消 keeps it open";
  EXPECT_FALSE(*again) << "a second close while one runs";
  EXPECT_FALSE(sent(log).contains(QStringLiteral("request_close")));

  dialogs.answers = {0};
  closed.reset();
  editor->requestClose([&](bool done) { closed = done; });
  ASSERT_TRUE(waitUntil([&] { return closed.has_value(); }, 10s));
  EXPECT_TRUE(*closed) << editor->status().toStdString();
  EXPECT_EQ(contents(path), QByteArray("改动") + kNotes) << "保存 saves first";
  EXPECT_EQ(sent(log).filter(QStringLiteral("request_close")).size(), 1);
}

TEST_F(OfficeEditorTest, AKilledPageProcessReloadsWhenCleanAndWaitsForReconnectWhenDirty) {
  auto editor = open(writeFile(QStringLiteral("f.md"), kNotes));
  ASSERT_TRUE(opened(*editor));
  const auto kill = [&] {
    const qint64 pid = editor->webView()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
  };
  QString first = *editor->instance();
  kill();
  ASSERT_TRUE(waitUntil([&] { return editor->instance() != first && editor->loaded(); }, 30s))
      << editor->status().toStdString();
  EXPECT_FALSE(editor->processCrashed());
  ASSERT_TRUE(opened(*editor));

  ASSERT_TRUE(edit(*editor, 0, 0, QStringLiteral("x")).isOk());
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
  first = *editor->instance();
  kill();
  ASSERT_TRUE(waitUntil([&] { return editor->processCrashed(); }, 10s));
  EXPECT_EQ(editor->status(), QStringLiteral("编辑器进程已退出，请从菜单重新连接并恢复草稿。"));
  // A reload would be asked for on a turn queued as the crash was handled; the page starts
  // loading as soon as it is asked, so once a turn queued after that one has run it shows.
  bool turned = false;
  QTimer::singleShot(0, editor.get(), [&] { turned = true; });
  ASSERT_TRUE(waitUntil([&] { return turned; }));
  EXPECT_FALSE(editor->webView()->page()->isLoading()) << "not reloaded over unsaved edits";
  EXPECT_EQ(editor->instance(), first) << "not reloaded over unsaved edits";

  dialogs.answers = {-1, 0};
  editor->reconnect();
  EXPECT_TRUE(editor->processCrashed()) << "cancelled";
  editor->reconnect();
  ASSERT_TRUE(waitUntil([&] { return editor->instance() != first && editor->loaded(); }, 30s));
  EXPECT_EQ(dialogs.asked.filter(QStringLiteral("重新连接编辑器")).size(), 2);

  editor->reconnect();
  EXPECT_EQ(editor->status(), QStringLiteral("文件仍在编辑，请保存后刷新。"));
}

TEST_F(OfficeEditorTest, AFileThatFailsItsCheckShowsWhyAndStaysAsItWas) {
  const QByteArray broken = "# \xff\xfe 不是 UTF-8\n";
  const QString path = writeFile(QStringLiteral("坏.md"), broken);
  auto editor = open(path);
  const QString why = QStringLiteral("文本须为 5 MB 以内的有效 UTF-8");
  ASSERT_TRUE(waitUntil([&] { return editor->status() == why; }, 20s))
      << editor->status().toStdString();
  clock->fire(30s);
  EXPECT_EQ(editor->status(), why) << "the not-ready text never hides the reason";
  EXPECT_FALSE(editor->loaded());
  EXPECT_EQ(contents(path), broken);
}

TEST_F(OfficeEditorTest, AnotherAccountsEditorIsInert) {
  auto editor = open(writeFile(QStringLiteral("g.md"), kNotes));
  ASSERT_TRUE(opened(*editor));
  owner.config.setTenantCode(QStringLiteral("T2"));
  EXPECT_FALSE(editor->isCurrentAccount());
  EXPECT_EQ(outcome(ask(*editor, QStringLiteral("get_state"))),
            QStringLiteral("编辑器未就绪或未声明支持 get_state"));
  EXPECT_FALSE(editor->send(QStringLiteral("fullscreen_changed"), {}).isOk());
}

}  // namespace
