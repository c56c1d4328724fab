// Typing by hand into documents LibreOffice wrote, on the real page with real key presses: the
// typed text lands in the runs it changed, a save writes only the part typed into, and LibreOffice
// draws the saved file with the new text.
#include "OfficeDeckFixture.h"
#include "OfficeEditorRig.h"

#include "support/OfficeFixture.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfSelection>

namespace {

class OfficeEditorTypingTest : public OfficeEditorRig {
 protected:
  // The text of each page LibreOffice prints the file as; none when LibreOffice cannot read it here.
  static std::optional<QStringList> printedText(const QString& path, const QString& pdfName) {
    const std::optional<QByteArray> back =
        libreOfficeReadBack(path, QStringLiteral("pdf"), pdfName);
    if (!back) return std::nullopt;
    QBuffer buffer;
    buffer.setData(*back);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument pdf;
    pdf.load(&buffer);
    QStringList pages;
    for (int i = 0; i < pdf.pageCount(); ++i) pages << pdf.getAllText(i).text();
    return pages;
  }
};

TEST_F(OfficeEditorTypingTest, TypingIntoAWordParagraphSavesItsRunsAndSplitsOnEnter) {
  const QString path =
      writeFixture(QStringLiteral("外来报告.docx"), QStringLiteral("libreoffice-report.docx"));
  const QMap<QString, QByteArray> original = OfficeDeckFixture::entries(path);
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  // The view edits: no "read-only" label in the bar.
  EXPECT_EQ(eval(*editor, QStringLiteral("!!document.querySelector('.bar .scope')")),
            QVariant(false));

  // "收入增长 " and "12%" are two runs: the typed change stays in the second.
  ASSERT_TRUE(caretAtEndOf(*editor, QStringLiteral("收入增长 12%")));
  press(*editor, Qt::Key_Backspace, 2);
  typeText(*editor, QStringLiteral("5%"));
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
  EXPECT_EQ(eval(*editor,
                 QStringLiteral("[...document.querySelectorAll('.bar .state')].pop().textContent"))
                .toString(),
            QStringLiteral("未保存"));
  // Enter splits the paragraph; the caret goes on in the new one.
  press(*editor, Qt::Key_Return);
  typeText(*editor, QStringLiteral("Q4"));
  ASSERT_TRUE(waitUntil([&] {
    return eval(*editor, QStringLiteral("[...document.querySelectorAll('.typable')].some((h) =>"
                                        " h.textContent === 'Q4')"))
        .toBool();
  })) << eval(*editor,
              QStringLiteral("[...document.querySelectorAll('section.docx article p')].map((h) =>"
                             " h.className + ':' + h.textContent).join('|')"))
             .toString()
             .toStdString();
  // Enter at a heading's end begins a paragraph of the heading's next style.
  ASSERT_TRUE(caretAtEndOf(*editor, QStringLiteral("季度报告")));
  press(*editor, Qt::Key_Return);
  typeText(*editor, QStringLiteral("Intro"));
  EXPECT_TRUE(waitUntil([&] {
    return eval(*editor, QStringLiteral("[...document.querySelectorAll('.typable')].some((h) =>"
                                        " h.textContent === 'Intro' && h.classList.contains("
                                        "'docx_textbody'))"))
        .toBool();
  }));
  press(*editor, Qt::Key_S, 1, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil(
      [&] { return !editor->dirty() && OfficeDeckFixture::entries(path) != original; }, 20s))
      << editor->status().toStdString();

  const QMap<QString, QByteArray> saved = OfficeDeckFixture::entries(path);
  EXPECT_EQ(saved.keys(), original.keys());
  for (const QString& name : original.keys())
    if (name != QStringLiteral("word/document.xml"))
      EXPECT_EQ(saved.value(name), original.value(name)) << name.toStdString();
  const QString body = QString::fromUtf8(saved.value("word/document.xml"));
  // The first run is untouched; the second carries the change; the new paragraph keeps the list.
  EXPECT_TRUE(body.contains(QStringLiteral("<w:t xml:space=\"preserve\">收入增长 </w:t>")))
      << body.toStdString();
  EXPECT_TRUE(body.contains(QStringLiteral(">15%</w:t>"))) << body.toStdString();
  EXPECT_TRUE(body.contains(QStringLiteral(">Q4</w:t>"))) << body.toStdString();
  EXPECT_FALSE(body.contains(QStringLiteral("12%")));
  EXPECT_EQ(body.count(QStringLiteral("<w:numId w:val=\"2\"/>")), 3);
  EXPECT_EQ(body.count(QStringLiteral("w:val=\"Heading1\"")), 1);
  EXPECT_TRUE(body.contains(QStringLiteral("<w:pStyle w:val=\"TextBody\"/>")))
      << body.toStdString();
  EXPECT_TRUE(body.contains(QStringLiteral(">Intro</w:t>"))) << body.toStdString();
  EXPECT_TRUE(body.contains(QStringLiteral("成本下降 ")) &&
              body.contains(QStringLiteral("最后一段。")));

  const std::optional<QStringList> printed = printedText(path, QStringLiteral("外来报告.pdf"));
  if (!printed) GTEST_SKIP() << "LibreOffice cannot read this kind here: no read-back";
  ASSERT_FALSE(printed->isEmpty());
  const QString text = printed->join(u'\n');
  for (const QString& expected :
       {QStringLiteral("收入增长 15%"), QStringLiteral("Q4"), QStringLiteral("Intro"),
        QStringLiteral("成本下降 5%"), QStringLiteral("项目")})
    EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << " in " << text.toStdString();
}

TEST_F(OfficeEditorTypingTest, TypingIntoASlideTextBoxSavesThatSlideOnly) {
  const QString path =
      writeFixture(QStringLiteral("外来汇报.pptx"), QStringLiteral("libreoffice-deck.pptx"));
  const QMap<QString, QByteArray> original = OfficeDeckFixture::entries(path);
  auto editor = open(path);
  editor->webView()->resize(1100, 700);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  ASSERT_TRUE(waitUntil([&] {
    return eval(*editor, QStringLiteral("document.querySelector('.pptx-scroll').dataset.drawn"))
               .toString() == QStringLiteral("1");
  }));
  EXPECT_EQ(eval(*editor, QStringLiteral("!!document.querySelector('.bar .scope')")),
            QVariant(false));

  ASSERT_TRUE(caretAtEndOf(*editor, QStringLiteral("收入增长 12%")));
  press(*editor, Qt::Key_Backspace, 2);
  typeText(*editor, QStringLiteral("5%"));
  press(*editor, Qt::Key_Return);
  typeText(*editor, QStringLiteral("Q4"));
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
  for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
    ASSERT_EQ(
        outcome(ask(*editor, QStringLiteral("configure"), {{QStringLiteral("theme"), theme}})),
        QStringLiteral("ok"));
    shoot(*editor->webView(), QStringLiteral("office-editor-pptx-typing-") + theme);
  }
  EXPECT_EQ(saveAndListChanged(*editor, path, original),
            QStringList{QStringLiteral("ppt/slides/slide1.xml")})
      << editor->status().toStdString();
  const QString slide =
      QString::fromUtf8(OfficeDeckFixture::entries(path).value("ppt/slides/slide1.xml"));
  // The first run is untouched, the second carries the change, the new paragraph its look.
  EXPECT_TRUE(slide.contains(QStringLiteral("<a:t>收入增长 </a:t>"))) << slide.toStdString();
  EXPECT_TRUE(slide.contains(QStringLiteral("<a:t>15%</a:t>"))) << slide.toStdString();
  EXPECT_TRUE(slide.contains(QStringLiteral("<a:t>Q4</a:t>"))) << slide.toStdString();
  EXPECT_EQ(slide.count(QStringLiteral("<a:endParaRPr")), 3);

  const std::optional<QStringList> printed = printedText(path, QStringLiteral("外来汇报.pdf"));
  if (!printed) GTEST_SKIP() << "LibreOffice cannot read this kind here: no read-back";
  ASSERT_EQ(printed->size(), 2);
  EXPECT_TRUE(printed->at(0).contains(QStringLiteral("收入增长 15%")) &&
              printed->at(0).contains(QStringLiteral("Q4")))
      << printed->at(0).toStdString();
}

// A paragraph of a bold run and a plain one; each case types over a stretch of it (through the
// page's own input path) and names the runs the saved body holds.
TEST_F(OfficeEditorTypingTest, TypingChangesOnlyTheRunsItTouches) {
  const QByteArray w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  const QByteArray document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document " + w +
      "><w:body><w:p><w:r><w:rPr><w:b/></w:rPr><w:t>销售额</w:t></w:r><w:r><w:t>同比增长。</w:t>"
      "</w:r></w:p><w:p><w:r><w:t>结论</w:t></w:r></w:p><w:sectPr/></w:body></w:document>";
  const QList<std::pair<QString, QByteArray>> parts{
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats."
       "org/package/2006/content-types\"><Default Extension=\"rels\" ContentType=\"application/"
       "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" ContentType="
       "\"application/xml\"/><Override PartName=\"/word/document.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas."
       "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://"
       "schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target="
       "\"word/document.xml\"/></Relationships>"},
      {"word/document.xml", document},
  };
  struct Case {
    int from, to;
    QString typed;
    QStringList runs;  // "b:" marks the bold run
  };
  const QList<Case> cases{
      {0, 0, QStringLiteral("总"), {QStringLiteral("b:总销售额"), QStringLiteral("同比增长。")}},
      {3,
       3,
       QStringLiteral("总额"),
       {QStringLiteral("b:销售额总额"), QStringLiteral("同比增长。")}},
      {2, 4, QStringLiteral("量环"), {QStringLiteral("b:销售量环"), QStringLiteral("比增长。")}},
      {5, 7, QStringLiteral("下降"), {QStringLiteral("b:销售额"), QStringLiteral("同比下降。")}},
      {0, 8, QStringLiteral("新"), {QStringLiteral("b:新")}},
      {8, 8, QStringLiteral(" 完"), {QStringLiteral("b:销售额"), QStringLiteral("同比增长。 完")}},
  };
  for (qsizetype i = 0; i < cases.size(); ++i) {
    const Case& item = cases[i];
    SCOPED_TRACE(item.typed.toStdString());
    const QString path = QDir(temporaryHome()).filePath(QStringLiteral("docs/runs.docx"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(OfficeFixture::writePackage(path, parts));
    auto editor = open(path);
    ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
    ASSERT_TRUE(caretAtEndOf(*editor, QStringLiteral("销售额同比增长。")));
    // The stretch [from, to) of the paragraph's text selected, then typed over.
    eval(*editor,
         QStringLiteral(
             "(() => { const host = document.activeElement; const at = (n) => {"
             " const walk = document.createTreeWalker(host, NodeFilter.SHOW_TEXT);"
             " for (let t; (t = walk.nextNode());) { if (n <= t.data.length) return [t, n];"
             " n -= t.data.length; } }; const r = document.createRange();"
             " r.setStart(...at(%1)); r.setEnd(...at(%2)); getSelection().removeAllRanges();"
             " getSelection().addRange(r); document.execCommand('insertText', false, '%3');"
             " return true; })()")
             .arg(item.from)
             .arg(item.to)
             .arg(item.typed));
    ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
    // Saved by the page's Ctrl+S and by the app's own save in turn, both at once after typing.
    std::optional<QString> saved;
    if (i % 2)
      editor->save(false, [&](OfficeOutcome<OfficeDone> done) {
        saved = done.isOk() ? QString() : done.error().message;
      });
    else
      press(*editor, Qt::Key_S, 1, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !editor->dirty(); }, 20s)) << editor->status().toStdString();
    EXPECT_EQ(saved.value_or(QString()), QString());
    const QString body =
        QString::fromUtf8(OfficeDeckFixture::entries(path).value("word/document.xml"));
    QStringList runs;
    static const QRegularExpression run(QStringLiteral("<w:r>(.*?)</w:r>"));
    for (auto match = run.globalMatch(body.left(body.indexOf(QStringLiteral("</w:p>"))));
         match.hasNext();) {
      const QString inner = match.next().captured(1);
      QString text;
      static const QRegularExpression t(QStringLiteral("<w:t[^>]*>([^<]*)</w:t>"));
      for (auto piece = t.globalMatch(inner); piece.hasNext();) text += piece.next().captured(1);
      runs << (inner.contains(QStringLiteral("<w:b/>")) ? QStringLiteral("b:") : QString()) + text;
    }
    EXPECT_EQ(runs, item.runs) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("<w:t>结论</w:t>")))
        << "the other paragraph is untouched";
    editor.reset();
  }

  // Backspace at the start of the second paragraph joins it to the first, runs and all; Delete
  // at the end of the first of two does the same.
  for (const bool back : {true, false}) {
    SCOPED_TRACE(back ? "Backspace" : "Delete");
    const QString path = QDir(temporaryHome()).filePath(QStringLiteral("docs/join.docx"));
    ASSERT_TRUE(OfficeFixture::writePackage(path, parts));
    auto editor = open(path);
    ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
    if (back) {
      ASSERT_TRUE(caretAtEndOf(*editor, QStringLiteral("结论")));
      press(*editor, Qt::Key_Backspace, 2);
      typeText(*editor, QStringLiteral("XY"));
      press(*editor, Qt::Key_Home);
      press(*editor, Qt::Key_Backspace);
    } else {
      ASSERT_TRUE(caretAtEndOf(*editor, QStringLiteral("销售额同比增长。")));
      press(*editor, Qt::Key_Delete);
    }
    typeText(*editor, QStringLiteral("!"));
    ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
    press(*editor, Qt::Key_S, 1, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return !editor->dirty(); }, 20s)) << editor->status().toStdString();
    const QString body =
        QString::fromUtf8(OfficeDeckFixture::entries(path).value("word/document.xml"));
    EXPECT_EQ(body.count(QStringLiteral("<w:p>")) + body.count(QStringLiteral("<w:p ")), 1)
        << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("<w:t>销售额</w:t>"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("同比增长。!</w:t>"))) << body.toStdString();
    EXPECT_TRUE(
        body.contains(back ? QStringLiteral(">XY</w:t>") : QStringLiteral("<w:t>结论</w:t>")))
        << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("<w:sectPr/>")));
    editor.reset();
  }
}

// Typing is taken back by the browser's own undo while it is fresh, and by 撤销 step by step
// once the page has written it into the document; taken back whole, the document is as saved.
TEST_F(OfficeEditorTypingTest, UndoTakesTypingBack) {
  const QString path =
      writeFixture(QStringLiteral("外来报告.docx"), QStringLiteral("libreoffice-report.docx"));
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  const QString last = QStringLiteral(
      "[...document.querySelectorAll('.typable')].find((h) => h.dataset.pi === '6').textContent");
  ASSERT_TRUE(caretAtEndOf(*editor, QStringLiteral("最后一段。")));
  typeText(*editor, QStringLiteral("abc"));
  ASSERT_TRUE(
      waitUntil([&] { return eval(*editor, last).toString() == QStringLiteral("最后一段。abc"); }));
  press(*editor, Qt::Key_Z, 1, Qt::ControlModifier);
  EXPECT_TRUE(waitUntil([&] {
    const QString text = eval(*editor, last).toString();
    return text.startsWith(QStringLiteral("最后一段。")) && text.size() < 8;
  })) << eval(*editor, last).toString().toStdString();

  typeText(*editor, QStringLiteral("xy"));
  const auto canUndo = [&] {
    return ask(*editor, QStringLiteral("get_state")).value().value("canUndo").toBool();
  };
  // Written into the document: undo steps of the page's own.
  ASSERT_TRUE(waitUntil(canUndo));
  ASSERT_TRUE(editor->dirty());
  for (int step = 0; step < 5 && canUndo(); ++step) {
    const int revision =
        ask(*editor, QStringLiteral("get_state")).value().value("revision").toInt();
    eval(*editor, QStringLiteral("[...document.querySelectorAll('.bar button')].filter((b) =>"
                                 " b.textContent === '撤销').pop().click(); true"));
    ASSERT_TRUE(waitUntil([&] {
      return ask(*editor, QStringLiteral("get_state")).value().value("revision").toInt() > revision;
    }));
  }
  EXPECT_TRUE(waitUntil([&] { return !editor->dirty(); }));
  EXPECT_EQ(eval(*editor, last).toString(), QStringLiteral("最后一段。"));

  // In view mode nothing takes typing.
  ASSERT_EQ(outcome(ask(*editor, QStringLiteral("set_mode"), {{QStringLiteral("mode"), "view"}})),
            QStringLiteral("ok"));
  EXPECT_EQ(eval(*editor, QStringLiteral("[...document.querySelectorAll('.typable')].filter((h) =>"
                                         " h.isContentEditable).length"))
                .toInt(),
            0);
}

// Typing not yet saved is kept as a draft of the page: an editor that goes without saving leaves
// it, and the next one offers it back, the file on disk untouched.
TEST_F(OfficeEditorTypingTest, UnsavedTypingComesBackFromTheDraft) {
  const QString path =
      writeFixture(QStringLiteral("外来汇报.pptx"), QStringLiteral("libreoffice-deck.pptx"));
  const QByteArray before = contents(path);
  const QString typedBox = QStringLiteral(
      "[...document.querySelectorAll('.typable')].map((h) => h.textContent).join('|')"
      ".replace(/\\u00a0/g, ' ')");
  {
    auto editor = open(path);
    ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
    ASSERT_TRUE(caretAtEndOf(*editor, QStringLiteral("季度汇报")));
    typeText(*editor, QStringLiteral(" draft"));
    ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
    // The page's storage holds this document's draft.
    const QString key = editor->documentKey().value_or(QString());
    ASSERT_FALSE(key.isEmpty());
    eval(*editor,
         QStringLiteral("window.__draft = null; (function ask() {"
                        " indexedDB.open('velto-office-drafts', 1).onsuccess = (e) => {"
                        " const r = e.target.result.transaction('drafts')"
                        ".objectStore('drafts').get(%1);"
                        " r.onsuccess = () => { if (r.result) window.__draft = true;"
                        " else setTimeout(ask, 50); }; }; })(); true")
             .arg(QString::fromUtf8(
                 QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact).mid(1).chopped(1))));
    ASSERT_TRUE(waitUntil(
        [&] { return eval(*editor, QStringLiteral("window.__draft === true")).toBool(); }, 10s));
  }
  dialogs.answers = {0};
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor));
  ASSERT_FALSE(dialogs.asked.isEmpty());
  EXPECT_TRUE(dialogs.asked.last().startsWith(QStringLiteral("恢复文件|")));
  EXPECT_TRUE(waitUntil([&] {
    return eval(*editor, typedBox).toString().contains(QStringLiteral("季度汇报 draft"));
  })) << eval(*editor, typedBox).toString().toStdString();
  EXPECT_TRUE(editor->dirty());
  EXPECT_EQ(contents(path), before);
}

}  // namespace
