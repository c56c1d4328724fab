// Opening a folder with a real xdg-open stand-in on PATH: where it opens the folder nothing else
// shows; where it fails, or no xdg-open is there, a sheet says so with the path to copy.
#include "ui/FolderPathSheet.h"

#include "support/FakeXdgOpen.h"
#include "support/Screenshots.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(FolderPathSheetTest, AFolderNothingOpensIsShownWithItsPathToCopy) {
  // Longer than the sheet is wide, as the hand-off folders are.
  const QString folder =
      temporaryHome() + QStringLiteral(
                            "/.cache/Velto/update-packages/velto_update_1767000000-"
                            "4f1c2a9e0b7d4c3e8a6f5d2c1b0a9e8f");
  const struct {
    const char* name;
    FakeXdgOpen::Kind kind;
    int exitCode;
    const char* says;  // empty: opened, no sheet
  } cases[] = {
      {"opened", FakeXdgOpen::Kind::answering, 0, ""},
      {"no program for folders", FakeXdgOpen::Kind::answering, 3, "没有能打开文件夹的程序"},
      {"the folder is gone", FakeXdgOpen::Kind::answering, 2, "文件夹已不在"},
      {"no xdg-open at all", FakeXdgOpen::Kind::missing, 0, "xdg-utils"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeXdgOpen opener(c.kind, c.exitCode);
    QWidget window;
    window.resize(600, 400);
    window.show();
    FolderPathSheet::openOrShow(folder, &window);
    const auto sheet = [&window] { return window.findChild<FolderPathSheet*>(); };
    if (c.kind == FakeXdgOpen::Kind::answering) {
      ASSERT_TRUE(opener.awaitEnded(1));
      EXPECT_EQ(opener.opened(), QStringList{folder});
    }
    if (!*c.says) {
      EXPECT_EQ(sheet(), nullptr);
      continue;
    }
    ASSERT_TRUE(waitUntil([&] { return sheet() && sheet()->isVisible(); }));
    QStringList texts;
    for (const QLabel* label : sheet()->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.join(u'\n').contains(QString::fromUtf8(c.says)))
        << texts.join(u'|').toStdString();
    saveScreenshot(sheet()->grab().toImage(),
                   QStringLiteral("folder-path-sheet-%1.png").arg(c.exitCode));
    EXPECT_EQ(sheet()->pathText()->toPlainText(), folder);
    EXPECT_TRUE(sheet()->pathText()->textInteractionFlags() & Qt::TextSelectableByMouse);
    QApplication::clipboard()->clear();
    QTest::mouseClick(sheet()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), folder);
    sheet()->close();
    ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; }));
  }
}

}  // namespace
