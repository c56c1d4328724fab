// What the editor's web view may do: where it navigates, which reloads it refuses, where
// downloads go, how page dialogs are asked, and that a user's document previews with no
// script and nothing remote. Pictures of the page in light and dark.
#include "OfficeEditorRig.h"

#include "support/ContrastRatio.h"

#include <QApplication>
#include <QSet>
#include <QUrlQuery>
#include <QWebEngineNewWindowRequest>

#include <cmath>

namespace {

// The Markdown marks the editor colours ("#", "-", "*", ">"), each where the page drew it: the
// box of its text, from the page.
struct DrawnMark {
  QString mark;
  QRectF box;
};

class OfficeEditorPolicyTest : public OfficeEditorRig {
 protected:
  // Each mark with the box of its text, from the page.
  static QList<DrawnMark> markdownMarks(OfficeEditor& editor) {
    const QJsonArray found =
        QJsonDocument::fromJson(
            eval(editor,
                 QStringLiteral(
                     "JSON.stringify([...document.querySelectorAll('.cm-content .cm-line span')]"
                     ".filter((s) => ['#', '##', '-', '*', '**', '>'].includes(s.textContent))"
                     ".map((s) => { const r = s.getBoundingClientRect();"
                     " return [s.textContent, r.left, r.top, r.width, r.height]; }))"))
                .toString()
                .toUtf8())
            .array();
    QList<DrawnMark> marks;
    for (const QJsonValue& value : found) {
      const QJsonArray m = value.toArray();
      marks.append({m.at(0).toString(), QRectF(m.at(1).toDouble(), m.at(2).toDouble(),
                                               m.at(3).toDouble(), m.at(4).toDouble())});
    }
    return marks;
  }
};

// Stands between a web view and its delegate: notes each frame navigation the delegate
// decides on, and otherwise passes everything through.
class NotingDelegate : public QObject, public WebViewDelegate {
 public:
  explicit NotingDelegate(WebViewDelegate& inner) : inner_(inner) {}
  QList<std::pair<QUrl, bool>> frameDecisions;

  bool allowNavigation(WebView* view, const QUrl& url, QWebEnginePage::NavigationType type,
                       bool isMainFrame) override {
    const bool allowed = inner_.allowNavigation(view, url, type, isMainFrame);
    if (!isMainFrame) frameDecisions.append({url, allowed});
    return allowed;
  }
  void newWindowRequested(WebView* view, QWebEngineNewWindowRequest& request) override {
    inner_.newWindowRequested(view, request);
  }
  QStringList chooseFiles(WebView* view, QWebEnginePage::FileSelectionMode mode,
                          const QStringList& types) override {
    return inner_.chooseFiles(view, mode, types);
  }
  bool allowPermission(WebView* view, const QUrl& origin,
                       QWebEnginePage::Feature feature) override {
    return inner_.allowPermission(view, origin, feature);
  }
  void downloadRequested(WebView* view, QWebEngineDownloadRequest* download) override {
    inner_.downloadRequested(view, download);
  }
  void loadStarted(WebView* view) override { inner_.loadStarted(view); }
  void loadCommitted(WebView* view) override { inner_.loadCommitted(view); }
  void loadFinished(WebView* view) override { inner_.loadFinished(view); }
  void loadFailed(WebView* view, int code, const QString& text, bool afterCommit) override {
    inner_.loadFailed(view, code, text, afterCommit);
  }
  void renderProcessTerminated(WebView* view) override { inner_.renderProcessTerminated(view); }
  void windowCloseRequested(WebView* view) override { inner_.windowCloseRequested(view); }
  std::optional<WebPageDialogAnswer> pageDialog(WebView* view,
                                                const WebPageDialog& dialog) override {
    return inner_.pageDialog(view, dialog);
  }

 private:
  WebViewDelegate& inner_;
};

TEST_F(OfficeEditorPolicyTest, MainFrameStaysOnTheEditorPageAndReloadsWaitForSavedEdits) {
  auto editor = open(writeFile(QStringLiteral("a.md"), "# 标题\n"));
  ASSERT_TRUE(opened(*editor));
  const QUrl page = editor->webView()->currentURL();

  const struct {
    const char* url;
    bool mainFrame;
    bool allowed;
  } cases[] = {
      {"https://example.test/", true, false},
      {"velto-page://office-editor/other.html", true, false},
      {"velto-page://other-page/office-native-host.html", true, false},
      {"https://example.test/", false, true},
      {"about:srcdoc", false, true},
      {"about:blank", false, true},
      {"velto-page://office-editor/office-native-host.html", false, false},
      {"velto-page://office-editor/frame.html", false, false},
      {"blob:velto-page://office-editor/6a1f0c1e-3b0e-4a5e-9a8e-0d4f5c2b7e11", false, false},
      {"velto-page://other-page/frame.html", false, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(editor->allowNavigation(editor->webView(), QUrl(QString::fromLatin1(c.url)),
                                      QWebEnginePage::NavigationTypeLinkClicked, c.mainFrame),
              c.allowed)
        << c.url << " main " << c.mainFrame;
  // A real link in the page does not leave it.
  eval(*editor, QStringLiteral("location.href = 'https://example.test/'; true"));
  // A second round trip through the page comes after the navigation was decided.
  eval(*editor, QStringLiteral("true"));
  EXPECT_FALSE(editor->webView()->navigationPending());
  EXPECT_EQ(editor->webView()->currentURL(), page);

  ASSERT_TRUE(ask(*editor, QStringLiteral("apply_edit"),
                  {{"from", 0}, {"to", 0}, {"text", "改"}, {"expectedRevision", editor->revision()}})
                  .isOk());
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
  const QString instance = *editor->instance();
  editor->webView()->reloadPage();
  // The refusal is decided and shown before any reload could start.
  ASSERT_TRUE(waitUntil([&] {
    return editor->status() == QStringLiteral("文件尚未保存或正在保存，请完成后再刷新。");
  }));
  EXPECT_EQ(editor->instance(), instance);

  std::optional<OfficeOutcome<OfficeDone>> saved;
  editor->save(false, [&](OfficeOutcome<OfficeDone> done) { saved = done; });
  ASSERT_TRUE(waitUntil([&] { return saved.has_value() && !editor->dirty(); }, 10s));
  editor->webView()->reloadPage();
  ASSERT_TRUE(waitUntil([&] { return editor->instance() != instance && editor->loaded(); }, 20s));
  EXPECT_TRUE(opened(*editor));
}

TEST_F(OfficeEditorPolicyTest, PageDialogsDownloadsAndWindowsGoThroughTheApp) {
  auto editor = open(writeFile(QStringLiteral("b.md"), "正文\n"));
  ASSERT_TRUE(opened(*editor));

  dialogs.answers = {0, 0, 1};
  dialogs.promptAnswer = QStringLiteral("新名字");
  const qsizetype windows = QApplication::topLevelWidgets().size();
  const QString answers = eval(*editor, QStringLiteral(
      "alert('已保存'); window.open('https://example.test/');"
      "[confirm('继续吗？'), confirm('再来？'), prompt('名称', '旧名字')].join('|')")).toString();
  EXPECT_EQ(answers, QStringLiteral("true|false|新名字"));
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windows) << "no pop-up window";
  EXPECT_EQ(dialogs.asked, (QStringList{QStringLiteral("文件编辑器|已保存|确定"),
                                        QStringLiteral("文件编辑器|继续吗？|确定,取消"),
                                        QStringLiteral("文件编辑器|再来？|确定,取消"),
                                        QStringLiteral("文件编辑器|名称|旧名字")}));

  // A download the page starts lands where the user picked.
  dialogs.saveAs = QDir(temporaryHome()).filePath(QStringLiteral("导出.txt"));
  eval(*editor, QStringLiteral(
      "var a = document.createElement('a'); a.download = '导出.txt';"
      "a.href = URL.createObjectURL(new Blob(['导出的内容'], {type: 'text/plain'}));"
      "document.body.appendChild(a); a.click(); true"));
  ASSERT_TRUE(waitUntil([&] { return contents(*dialogs.saveAs) == "导出的内容"; }, 10s));
  EXPECT_EQ(dialogs.suggested.value(0), QStringLiteral("导出.txt"));

  // Cancelled in the panel: nothing written.
  dialogs.saveAs.reset();
  eval(*editor, QStringLiteral("document.querySelector('a[download]').click(); true"));
  ASSERT_TRUE(waitUntil([&] { return dialogs.suggested.size() == 2; }, 10s));
  EXPECT_EQ(QDir(temporaryHome()).entryList(QDir::Files), QStringList{QStringLiteral("导出.txt")});
}

TEST_F(OfficeEditorPolicyTest, UserDocumentsPreviewWithoutScriptOrAnythingRemote) {
  const QByteArray markdown =
      "# 报价说明\n\n**含税**价格见下表。\n\n<script>parent.__ran = 1</script>\n"
      "<img src=\"https://tracker.example.test/p.png\">\n\n<a href=\"https://example.test\">链接</a>\n"
      "<iframe src=\"https://example.test\"></iframe>\n";
  auto editor = open(writeFile(QStringLiteral("报价.md"), markdown));
  ASSERT_TRUE(opened(*editor));
  // The Markdown preview is filled block by block by the page, in a frame where nothing runs.
  ASSERT_TRUE(waitUntil([&] {
    return eval(*editor, QStringLiteral("var d = document.getElementById('sheet').contentDocument;"
                                        "d && d.body ? d.body.innerHTML : ''"))
        .toString()
        .contains(QStringLiteral("报价说明"));
  }));
  const QString frame =
      eval(*editor, QStringLiteral("var f = document.getElementById('sheet');"
                                   "[f.hasAttribute('sandbox'), f.sandbox.value,"
                                   " /<script|https:|<iframe/i.test("
                                   "f.srcdoc + f.contentDocument.documentElement.outerHTML),"
                                   " window.__ran === undefined].join('|')"))
          .toString();
  EXPECT_EQ(frame, QStringLiteral("true|allow-same-origin|false|true"));

  auto html = open(writeFile(QStringLiteral("页面.html"),
                             "<h1 onclick=\"parent.__ran=1\">标题</h1><script>parent.__ran=1</script>"
                             "<img src=\"https://tracker.example.test/p.png\">"));
  ASSERT_TRUE(opened(*html));
  eval(*html, QStringLiteral("document.getElementById('preview').click(); true"));
  ASSERT_TRUE(waitUntil([&] {
    return eval(*html, QStringLiteral("document.getElementById('sheet').srcdoc"))
        .toString()
        .contains(QStringLiteral("标题"));
  }));
  EXPECT_EQ(eval(*html, QStringLiteral("/<script|onclick|https:/i.test("
                                       "document.getElementById('sheet').srcdoc)"))
                .toBool(),
            false);
}

// Every message reaches the app as the top document's, whichever frame's script called the
// page's bridge object: no child frame of the page runs script at the page's origin. The page's
// own frames are sandboxed without scripts, and no document of the page's origin loads in a
// frame, so a frame never speaks for the page.
TEST_F(OfficeEditorPolicyTest, NoFrameOfThePageSpeaksForIt) {
  auto editor = open(writeFile(QStringLiteral("说明.md"), "# 说明\n"));
  ASSERT_TRUE(opened(*editor));
  EXPECT_EQ(eval(*editor, QStringLiteral("Array.from(document.querySelectorAll('iframe')).map("
                                         "f => f.id + ':' + f.getAttribute('sandbox')).join()"))
                .toString(),
            QStringLiteral("sheet:allow-same-origin"));
  QStringList statuses;
  const QMetaObject::Connection noted =
      QObject::connect(editor.get(), &OfficeEditor::changed, editor.get(),
                       [&] { statuses.append(editor->status()); });
  QUrlQuery identity;
  identity.addQueryItem(QStringLiteral("instance"), editor->instance().value_or(QString()));
  identity.addQueryItem(QStringLiteral("key"), editor->documentKey().value_or(QString()));
  const QString frame = QStringLiteral("frame-probe.html?") + identity.toString(QUrl::FullyEncoded);
  NotingDelegate noting(*editor);
  editor->webView()->setDelegate(&noting, &noting);
  eval(*editor, QStringLiteral("window.__framed = false; var f = document.createElement('iframe');"
                               "f.onload = () => { window.__framed = true; };"
                               "f.src = '%1'; document.body.appendChild(f); true")
                    .arg(frame));
  ASSERT_TRUE(waitUntil([&] { return !noting.frameDecisions.isEmpty(); }));
  EXPECT_EQ(noting.frameDecisions.first().first.path(), QStringLiteral("/frame-probe.html"));
  // A frame let in has run its script by the time it has loaded.
  if (noting.frameDecisions.first().second)
    EXPECT_TRUE(
        waitUntil([&] { return eval(*editor, QStringLiteral("window.__framed")).toBool(); }));
  // The page's own message after the frame's: both would travel the one bridge in order.
  postFromPage(*editor, QJsonObject{{"proto", "ivra/local/1"},
                                    {"type", "relay_error"},
                                    {"instanceId", *editor->instance()},
                                    {"documentKey", *editor->documentKey()},
                                    {"payload", QJsonObject{{"message", "来自页面"}}}});
  ASSERT_TRUE(waitUntil([&] { return editor->status() == QStringLiteral("来自页面"); }));
  EXPECT_FALSE(statuses.contains(QStringLiteral("来自子框架")));
  QObject::disconnect(noted);
  editor->webView()->setDelegate(editor.get(), editor.get());
}

// The Markdown marks stand out from the page in both themes by at least 3:1, measured on the
// pixels drawn: their own colour, read where the page drew each of them.
TEST_F(OfficeEditorPolicyTest, ThePageInLightAndDark) {
  const QByteArray text =
      "# 第十周工作周报\n\n## 本周完成\n\n- 与华东区客户确认 **2025 年度框架协议**\n"
      "- 报价单模板更新，新增含税与不含税两栏\n- 完成新员工入职培训材料初稿\n\n"
      "## 下周计划\n\n1. 跟进杭州项目的验收\n2. 整理第三季度销售数据\n\n"
      "> 备注：周五下午团队例会改到 3 点。\n\n*以上安排如有变动，另行通知。*\n";
  const QString path = writeFile(QStringLiteral("第十周工作周报.md"), text);
  for (const bool dark : {false, true}) {
    struct Theme final : OfficeEditorWorkspace {
      bool dark = false;
      bool isDarkMode() const override { return dark; }
      bool isOpenInAnotherEditor(const OfficeEditor&, const QString&) const override {
        return false;
      }
      void recordRecent(const QString&) override {}
      void editorMoved(OfficeEditor&, const QString&) override {}
      void forgetEditor(OfficeEditor&) override {}
    };
    auto theme = std::make_shared<Theme>();
    theme->dark = dark;
    OfficeEditor editor(path, OfficeEditor::Parts{owner.config, owner.settings, io, dialogs,
                                                  profile, theme, clock, {}});
    editor.webView()->resize(960, 540);
    editor.webView()->show();
    ASSERT_TRUE(opened(editor));
    EXPECT_EQ(eval(editor, QStringLiteral("document.documentElement.dataset.theme")).toString(),
              dark ? QStringLiteral("dark") : QStringLiteral("light"));
    shoot(*editor.webView(), dark ? QStringLiteral("office-editor-markdown-dark")
                                  : QStringLiteral("office-editor-markdown-light"));

    settleForScreenshot(*editor.webView());
    const QImage shot = editor.webView()->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    const QList<DrawnMark> marks = markdownMarks(editor);
    QSet<QString> kinds;
    for (const DrawnMark& m : marks) {
      kinds.insert(m.mark.left(1));
      // The whole pixels inside the box, down to four fifths of its height: a neighbour's
      // glyph may reach into a pixel it shares, and a heading draws its underline in the text's
      // colour across its mark below that.
      const QRectF area(m.box.topLeft() * scale, m.box.size() * scale);
      const QRect box(QPoint(int(std::ceil(area.left())), int(std::ceil(area.top()))),
                      QPoint(int(std::floor(area.right())) - 1,
                             int(std::floor(area.top() + 0.8 * area.height())) - 1));
      const velto::test::DrawnInk drawn = velto::test::drawnInk(shot, box);
      EXPECT_GE(drawn.contrast(), 3.0)
          << (dark ? "dark " : "light ") << m.mark.toStdString() << " drawn "
          << drawn.ink.name().toStdString() << " on " << drawn.ground.name().toStdString();
    }
    EXPECT_EQ(kinds, (QSet<QString>{"#", "-", "*", ">"})) << "every kind of mark was measured";
  }
}

}  // namespace
