// Word and PowerPoint files LibreOffice wrote, typed into by hand in the file workspace's pane:
// the pane says the file is edited here, and the window shows the typing as an unsaved change.
#include "OfficeWorkspaceRig.h"

#include "office/OfficeFiles.h"

#include <QApplication>
#include <QDir>
#include <QLabel>

namespace {

class OfficeWorkspaceTypingTest : public OfficeWorkspaceRig {
 protected:
  void setDark(bool dark) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
  }
};

TEST_F(OfficeWorkspaceTypingTest, WordAndPowerPointFilesAreTypedIntoInTheirPane) {
  struct Case {
    QString fixture, name, text, shot;
  };
  const QList<Case> cases{
      {QStringLiteral("libreoffice-report.docx"), QStringLiteral("外来报告.docx"),
       QStringLiteral("这是第一段正文，说明本季度的情况。"),
       QStringLiteral("office-workspace-docx-typing-")},
      {QStringLiteral("libreoffice-deck.pptx"), QStringLiteral("外来汇报.pptx"),
       QStringLiteral("季度汇报"), QStringLiteral("office-workspace-pptx-typing-")},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name.toStdString());
    const QString path = writeFixture(item.name, item.fixture);
    ASSERT_EQ(openNow({path}), QString());
    OfficeEditor* editor = workspace->openEditorOf(OfficeFiles::canonicalPath(path));
    ASSERT_TRUE(editor && opened(*editor));
    workspace->moveToWorkspace(editor);
    OfficeFileWorkspaceWindow* window = workspace->windowOf(editor);
    ASSERT_TRUE(window);
    window->resize(1180, 760);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return editor->webView()->isVisible(); }));
    // The pane's label says the file is edited here, as for the other kinds.
    QStringList labels;
    for (const QLabel* label : window->findChildren<QLabel*>())
      if (label->isVisible()) labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("本地编辑"))) << labels.join(u'|').toStdString();
    EXPECT_FALSE(labels.contains(QStringLiteral("只读预览 · AI 可编辑")));

    ASSERT_TRUE(caretAtEndOf(*editor, item.text));
    typeText(*editor, QStringLiteral(" (Q3)"));
    ASSERT_TRUE(waitUntil([&] { return editor->dirty() && window->isWindowModified(); }));
    for (const bool dark : {false, true}) {
      setDark(dark);
      shoot(*window, item.shot + (dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    setDark(false);
  }
}

// A new Word document and a new deck from the files menu take a click and typing: the click
// on the blank sheet or slide puts the caret where typing lands, 保存 writes the text into the
// package, and the slide fits the pane without a sideways scroll bar.
TEST_F(OfficeWorkspaceTypingTest, NewWordAndPowerPointDocumentsTakeAClickAndTyping) {
  struct Case {
    QString kind, part, target;
  };
  const QList<Case> cases{
      {QStringLiteral("docx"), QStringLiteral("word/document.xml"), QStringLiteral("section.docx")},
      {QStringLiteral("pptx"), QStringLiteral("ppt/slides/slide1.xml"),
       QStringLiteral(".pptx-slide")},
  };
  const QString folder = QDir(temporaryHome()).filePath(QStringLiteral("docs"));
  QDir().mkpath(folder);
  for (const Case& item : cases) {
    SCOPED_TRACE(item.kind.toStdString());
    panels.saveTarget = QDir(folder).filePath(QStringLiteral("新建文件.") + item.kind);
    std::optional<QString> error;
    workspace->create(item.kind, false, std::nullopt, [&](OfficeOutcome<OfficeDone> done) {
      error = done.isOk() ? QString() : done.error().message;
    });
    ASSERT_TRUE(waitUntil([&] { return error.has_value(); }, 10s));
    ASSERT_EQ(*error, QString());
    OfficeEditor* editor = workspace->openEditorOf(OfficeFiles::canonicalPath(*panels.saveTarget));
    ASSERT_TRUE(editor && opened(*editor));
    workspace->moveToWorkspace(editor);
    OfficeFileWorkspaceWindow* window = workspace->windowOf(editor);
    ASSERT_TRUE(window);
    window->resize(900, 700);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return editor->webView()->isVisible(); }));
    // The shown document has the keyboard: the first click into it is the first key's place.
    EXPECT_TRUE(waitUntil([&] {
      return QApplication::focusWidget() &&
             editor->webView()->isAncestorOf(QApplication::focusWidget());
    }));
    const QString drawn = QStringLiteral(
                              "(() => { const t = document.querySelector(%1);"
                              " if (!t || !t.getBoundingClientRect().width) return null;"
                              " const r = t.getBoundingClientRect(); const s ="
                              " t.closest('[class$=\"-scroll\"]');"
                              " return [r.left, r.top, Math.min(r.bottom, innerHeight),"
                              " r.right, s.scrollWidth, s.clientWidth]; })()")
                              .arg(u'\'' + item.target + u'\'');
    QVariantList box;
    ASSERT_TRUE(waitUntil([&] {
      box = eval(*editor, drawn).toList();
      return box.size() == 6;
    }));
    // No part of the sheet or slide lies beyond the pane's right edge.
    EXPECT_LE(box[4].toDouble(), box[5].toDouble());
    // A click in the middle of the sheet's visible part, as a person would click into it.
    const qreal zoom = editor->webView()->zoomFactor();
    const QPoint point(int((box[0].toDouble() + box[3].toDouble()) / 2 * zoom),
                       int((box[1].toDouble() + box[2].toDouble()) / 2 * zoom));
    QTest::mouseClick(editor->webView()->focusProxy(), Qt::LeftButton, {}, point);
    typeText(*editor, QStringLiteral("First words"));
    if (!waitUntil([&] { return editor->dirty(); })) {
      ADD_FAILURE() << "the typing changed nothing";
      continue;
    }
    eval(*editor, QStringLiteral("Array.from(document.querySelectorAll('header.bar "
                                 "button.primary')).pop().click(); true"));
    EXPECT_TRUE(waitUntil(
        [&] {
          return !editor->dirty() && OfficeDeckFixture::entries(*panels.saveTarget)
                                         .value(item.part)
                                         .contains(QByteArrayLiteral("First words"));
        },
        20s))
        << OfficeDeckFixture::entries(*panels.saveTarget).value(item.part).toStdString();
  }
}

}  // namespace
