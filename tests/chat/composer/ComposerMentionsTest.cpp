#include "ComposerTestBed.h"
#include "chat/composer/ComposerListsView.h"
#include "chat/composer/ComposerMentions.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/MentionedFileChips.h"
#include "chat/composer/PasteAwareTextView.h"
#include "ui/ThemeManager.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class ComposerMentionsTest : public ComposerTestBed {
 protected:
  void SetUp() override {
    ComposerTestBed::SetUp();
    for (const char* name : {"A.txt", "notes/plan.md", "report.xlsx"}) {
      QDir().mkpath(QFileInfo(root.filePath(name)).absolutePath());
      QFile file(root.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    skills = std::make_unique<ComposerSkills>(
        ComposerSkills::Environment{*client, *state, *engine, *conversations, *model});
    mentions = std::make_unique<ComposerMentions>(
        ComposerMentions::Environment{*model, *skills, [this] { return folder; }});
    editor.setCallbacks({.onSubmit = [this] { ++submits; }});
    mentions->attachEditor(&editor);
  }
  void TearDown() override {
    mentions.reset();
    skills.reset();
    ComposerTestBed::TearDown();
  }
  void pressReturn() { QTest::keyClick(&editor, Qt::Key_Return); }

  QTemporaryDir root;
  std::optional<QString> folder = root.path();
  PasteAwareTextView editor;
  int submits = 0;
  std::unique_ptr<ComposerSkills> skills;
  std::unique_ptr<ComposerMentions> mentions;
};

TEST_F(ComposerMentionsTest, ReturnConfirmsAShownFileAndRecordsItOnce) {
  ComposerListsView lists(*skills, *mentions);
  MentionedFileChips chips(*mentions, *model, ThemeManager::shared());
  EXPECT_TRUE(chips.isHidden());
  model->setInputText(QStringLiteral("请看 @rep"));
  ASSERT_TRUE(waitUntil([&] { return mentions->takesKeys(); }, FakeService::kDefaultWait));
  EXPECT_EQ(lists.title()->text(), QStringLiteral("引用文件"));
  EXPECT_EQ(lists.rows()->count(), 1);
  pressReturn();
  EXPECT_EQ(submits, 0);
  EXPECT_EQ(model->inputText(), QStringLiteral("请看 @report.xlsx "));
  EXPECT_FALSE(mentions->active());
  model->setInputText(model->inputText() + QStringLiteral("@report"));
  ASSERT_TRUE(waitUntil([&] { return mentions->takesKeys(); }, FakeService::kDefaultWait));
  pressReturn();
  ASSERT_EQ(model->mentionedFiles.size(), 1);
  EXPECT_EQ(model->mentionedFiles.first().path, root.filePath("report.xlsx"));
  EXPECT_FALSE(chips.isHidden());
  EXPECT_EQ(chips.chipTexts(), QStringList{QStringLiteral("@report.xlsx")});

  // The chip's remove button takes the file and both of its mention texts out.
  auto* remove = chips.findChild<QToolButton*>(QStringLiteral("RemoveMention"));
  ASSERT_NE(remove, nullptr);
  remove->click();
  EXPECT_TRUE(model->mentionedFiles.isEmpty());
  EXPECT_EQ(model->inputText(), QStringLiteral("请看 "));
  EXPECT_TRUE(chips.isHidden());
}

TEST_F(ComposerMentionsTest, ReturnSendsWhileTheListShowsNothing) {
  model->setInputText(QStringLiteral("@zzz"));
  EXPECT_TRUE(mentions->active());
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_TRUE(mentions->files().isEmpty());
  pressReturn();
  EXPECT_EQ(submits, 1);

  // Without a bound folder of its own, "@" opens no file list.
  folder.reset();
  model->setInputText(QStringLiteral("@"));
  EXPECT_FALSE(mentions->active());
}

TEST_F(ComposerMentionsTest, ArrowsMoveWithinTheList) {
  model->setInputText(QStringLiteral("@"));
  ASSERT_TRUE(waitUntil([&] { return mentions->files().size() == 3; }, FakeService::kDefaultWait));
  QTest::keyClick(&editor, Qt::Key_Up);
  EXPECT_EQ(mentions->selectedIndex(), 0);
  QTest::keyClick(&editor, Qt::Key_Down);
  QTest::keyClick(&editor, Qt::Key_Down);
  QTest::keyClick(&editor, Qt::Key_Down);
  EXPECT_EQ(mentions->selectedIndex(), 2);
  QTest::keyClick(&editor, Qt::Key_Escape);
  EXPECT_FALSE(mentions->active());
  EXPECT_EQ(model->inputText(), QStringLiteral("@"));
}

}  // namespace
