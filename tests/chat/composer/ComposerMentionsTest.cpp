#include "ComposerTestBed.h"
#include "chat/composer/ComposerListsView.h"
#include "chat/composer/ComposerMentions.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/MentionedFileChips.h"
#include "chat/composer/PasteAwareTextView.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

double mentionLuminance(const QColor& colour) {
  const auto channel = [](double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
         0.0722 * channel(colour.blueF());
}

// The contrast ratio of two opaque colours, 1 (same) to 21 (black on white).
double mentionContrast(const QColor& a, const QColor& b) {
  const double la = mentionLuminance(a);
  const double lb = mentionLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor mentionOver(const QColor& top, const QColor& below) {
  const double a = top.alphaF();
  return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a),
                          top.greenF() * a + below.greenF() * (1 - a),
                          top.blueF() * a + below.blueF() * (1 - a));
}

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
  // A row has its file's icon and room around its text.
  EXPECT_FALSE(lists.rows()->item(0)->icon().isNull());
  EXPECT_GE(lists.rows()->item(0)->sizeHint().height(), ComposerListsView::singleRowHeight);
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
  // A file's name shows as it is, never read as markup.
  for (QLabel* label : chips.findChildren<QLabel*>())
    if (!label->text().isEmpty())
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();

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

TEST_F(ComposerMentionsTest, DeletingTheMentionTextRemovesItsChip) {
  MentionedFileChips chips(*mentions, *model, ThemeManager::shared());
  model->setInputText(QStringLiteral("@rep"));
  ASSERT_TRUE(waitUntil([&] { return mentions->takesKeys(); }, FakeService::kDefaultWait));
  pressReturn();
  model->setInputText(model->inputText() + QStringLiteral("和 @pl"));
  ASSERT_TRUE(waitUntil([&] { return mentions->takesKeys(); }, FakeService::kDefaultWait));
  pressReturn();
  ASSERT_EQ(chips.chipTexts(),
            (QStringList{QStringLiteral("@report.xlsx"), QStringLiteral("@plan.md")}));

  // Backspacing into the name, then clearing the text: each chip goes with its own text.
  model->setInputText(QStringLiteral("@report.xlsx 和 @plan."));
  EXPECT_EQ(chips.chipTexts(), QStringList{QStringLiteral("@report.xlsx")});
  ASSERT_EQ(model->mentionedFiles.size(), 1);
  if (const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR"); !folder.isEmpty()) {
    QDir().mkpath(folder);
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
      ThemeManager::shared().setThemeMode(mode);
      QCoreApplication::processEvents();
      chips.resize(chips.sizeHint().expandedTo(QSize(320, 0)));
      QPixmap picture(chips.size() * 2);
      picture.setDevicePixelRatio(2);
      picture.fill(ThemeManager::shared().currentTheme().surfaceBackground);
      chips.render(&picture);
      picture.save(folder + QStringLiteral("/composer-mention-chip-after-text-deleted-") +
                   (mode == ThemeMode::dark ? "dark" : "light") + ".png");
    }
    ThemeManager::shared().setThemeMode(ThemeMode::light);
  }
  EXPECT_EQ(model->mentionedFiles.first().name, QStringLiteral("report.xlsx"));
  model->setInputText(QString());
  EXPECT_TRUE(model->mentionedFiles.isEmpty());
  EXPECT_TRUE(chips.isHidden());
}

// The selected row's text stays readable on the popup card in either theme, also after the
// theme changes under an open composer.
TEST_F(ComposerMentionsTest, TheSelectedRowIsReadableInBothThemes) {
  ThemeManager& theme = ThemeManager::shared();
  struct Case {
    ThemeMode builtIn, shownIn;
  };
  for (const Case& c :
       {Case{ThemeMode::light, ThemeMode::light}, Case{ThemeMode::light, ThemeMode::dark},
        Case{ThemeMode::dark, ThemeMode::dark}, Case{ThemeMode::dark, ThemeMode::light}}) {
    theme.setThemeMode(c.builtIn);
    ComposerListsView lists(*skills, *mentions);
    lists.resize(420, 160);
    theme.setThemeMode(c.shownIn);
    QCoreApplication::processEvents();
    model->setInputText(QStringLiteral("@"));
    ASSERT_TRUE(
        waitUntil([&] { return mentions->files().size() == 3; }, FakeService::kDefaultWait));
    QTest::keyClick(&editor, Qt::Key_Down);
    ASSERT_EQ(lists.rows()->currentRow(), 1);
    const QPalette& rows = lists.rows()->palette();
    const QColor card = SystemColors::forDarkMode(theme.isDarkMode()).controlBackground;
    const QColor selected = mentionOver(rows.color(QPalette::Highlight), card);
    const QColor text = rows.color(QPalette::HighlightedText);
    EXPECT_GE(mentionContrast(text, selected), 4.5)
        << int(c.builtIn) << "->" << int(c.shownIn) << " text " << text.name().toStdString()
        << " on " << selected.name().toStdString();
    EXPECT_GE(mentionContrast(rows.color(QPalette::Text), card), 4.5) << int(c.shownIn);
    if (c.builtIn == c.shownIn) {
      const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
      if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        QPixmap picture(lists.size() * 2);
        picture.setDevicePixelRatio(2);
        picture.fill(theme.panelBackground());
        lists.render(&picture);
        picture.save(folder + QStringLiteral("/composer-mention-list-selected-") +
                     (theme.isDarkMode() ? "dark" : "light") + ".png");
      }
    }
    QTest::keyClick(&editor, Qt::Key_Escape);
    model->setInputText(QString());
  }
  theme.setThemeMode(ThemeMode::light);
}

}  // namespace
