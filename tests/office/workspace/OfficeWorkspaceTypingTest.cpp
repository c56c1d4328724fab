// Word and PowerPoint files LibreOffice wrote, typed into by hand in the file workspace's pane:
// the pane says the file is edited here, and the window shows the typing as an unsaved change.
#include "OfficeWorkspaceRig.h"

#include "office/OfficeFiles.h"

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

}  // namespace
