#include "ComposerTestBed.h"
#include "chat/composer/ComposerModelChoice.h"
#include "chat/composer/ModelPickerView.h"
#include "chat/engine/EngineDriver.h"
#include "ui/ThemeManager.h"

#include <QCheckBox>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ModelPickerTest : public ComposerTestBed {
 protected:
  void SetUp() override {
    ComposerTestBed::SetUp();
    fake.on("PATCH", QStringLiteral("/api/native/sessions/*"), FakeReply::json(QJsonObject{}));
    conversations->setSelectableModels(
        {{"m1", QStringLiteral("模型一"), {}, false, {}, ThinkingControl::toggle},
         {"m2", QStringLiteral("模型二"), QStringLiteral("新"), true, {}, ThinkingControl::toggle},
         {"deep", QStringLiteral("深想"), {}, false, {}, ThinkingControl::alwaysOn}});
    conversations->setDefaultModelId(QStringLiteral("m2"));
    choice = std::make_unique<ComposerModelChoice>(ComposerModelChoice::Environment{
        *engine, *conversations, [this] { return agent; }, [] { return std::nullopt; }});
  }
  void TearDown() override {
    choice.reset();
    ComposerTestBed::TearDown();
  }
  void clickRow(ModelPickerView& view, int row) {
    QListWidget* list = view.list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
  }

  bool agent = false;
  std::unique_ptr<ComposerModelChoice> choice;
};

TEST_F(ModelPickerTest, PickedModelIsPendingUntilASessionOpensThenStoredOnIt) {
  ModelPickerView view(*choice, *conversations, false, ThemeManager::shared());
  view.show();
  ASSERT_EQ(view.list()->count(), 4);
  const QLabel* title = view.title();
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), QStringLiteral("本会话使用的模型"));
  EXPECT_TRUE(title->isVisible());
  EXPECT_LE(title->geometry().bottom(), view.list()->geometry().top())
      << "the title heads the list";
  EXPECT_EQ(choice->buttonText(), QStringLiteral("Auto"));
  EXPECT_TRUE(view.list()->item(0)->text().endsWith(QStringLiteral("✓")));

  int picked = 0;
  QObject::connect(&view, &ModelPickerView::picked, [&] { ++picked; });
  clickRow(view, 1);
  EXPECT_EQ(picked, 1);
  EXPECT_EQ(choice->pendingModelSelection, QStringLiteral("m1"));
  EXPECT_EQ(choice->buttonText(), QStringLiteral("模型一"));
  EXPECT_TRUE(view.list()->item(1)->text().endsWith(QStringLiteral("✓")));
  EXPECT_FALSE(view.list()->item(0)->text().endsWith(QStringLiteral("✓")));

  view.thinkingSwitch()->click();
  EXPECT_EQ(choice->pendingThinkingSelection, true);

  Conversation session;
  session.id = QStringLiteral("s1");
  conversations->setConversations({session});
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("s1"));
  EXPECT_FALSE(choice->pendingModelSelection.has_value());
  EXPECT_EQ(conversations->conversations().first().model, QStringLiteral("m1"));
  EXPECT_EQ(conversations->conversations().first().thinking, true);
  ASSERT_TRUE(waitForRequestsTo(QStringLiteral("/api/native/sessions/s1"), 2));

  clickRow(view, 0);  // back to the default
  EXPECT_EQ(conversations->conversations().first().model, std::nullopt);
  EXPECT_TRUE(choice->isFollowingDefault());
}

TEST_F(ModelPickerTest, AModelThatAlwaysThinksDisablesTheSwitch) {
  agent = true;
  ModelPickerView view(*choice, *conversations, true, ThemeManager::shared());
  view.show();
  EXPECT_TRUE(view.list()->item(0)->text().startsWith(QStringLiteral("跟随默认")));
  EXPECT_EQ(choice->buttonText(), QStringLiteral("跟随默认"));
  clickRow(view, 3);
  EXPECT_FALSE(view.thinkingSwitch()->isEnabled());
  EXPECT_FALSE(view.thinkingSwitch()->isChecked());
  choice->setThinkingAfterPick(true);
  EXPECT_FALSE(choice->pendingThinkingSelection.has_value());
}

// With vendor groups each vendor is one row; resting on it lists its offered models beside
// the column, and only one vendor's list shows at a time.
TEST_F(ModelPickerTest, VendorRowsListTheirModelsBesideTheColumn) {
  conversations->setModelVendors(
      {{QStringLiteral("va"),
        QStringLiteral("alpha"),
        {QStringLiteral("m2"), QStringLiteral("gone"), QStringLiteral("m1")}},
       {QStringLiteral("vb"), QStringLiteral("Beta"), {QStringLiteral("deep")}}});
  ModelPickerView view(*choice, *conversations, false, ThemeManager::shared());
  view.show();
  ASSERT_EQ(view.list()->count(), 3);
  EXPECT_FALSE(view.vendorList()->isVisible());
  EXPECT_FALSE(view.hoveredVendor().has_value());

  Q_EMIT view.list()->itemEntered(view.list()->item(1));
  EXPECT_EQ(view.hoveredVendor(), QStringLiteral("va"));
  ASSERT_TRUE(view.vendorList()->isVisible());
  ASSERT_EQ(view.vendorList()->count(), 2);  // the id not offered is skipped
  EXPECT_EQ(view.vendorList()->item(0)->text(), QStringLiteral("模型二  [新]"));
  Q_EMIT view.list()->itemEntered(view.list()->item(2));
  EXPECT_EQ(view.hoveredVendor(), QStringLiteral("vb"));
  ASSERT_EQ(view.vendorList()->count(), 1);

  Q_EMIT view.list()->itemEntered(view.list()->item(1));
  int picked = 0;
  QObject::connect(&view, &ModelPickerView::picked, [&] { ++picked; });
  QListWidget* side = view.vendorList();
  QTest::mouseClick(side->viewport(), Qt::LeftButton, {},
                    side->visualItemRect(side->item(1)).center());
  EXPECT_EQ(picked, 1);
  EXPECT_EQ(choice->pendingModelSelection, QStringLiteral("m1"));
  // The vendor holding the model in effect carries the dot.
  EXPECT_TRUE(view.list()->item(1)->text().contains(QStringLiteral("●")));
  EXPECT_FALSE(view.list()->item(2)->text().contains(QStringLiteral("●")));
  EXPECT_TRUE(view.vendorList()->item(1)->text().endsWith(QStringLiteral("✓")));
}

// The keys reach a vendor's models: moving onto a vendor row opens its list as resting on it
// does, Right enters that list, Return picks there, Left goes back to the vendors.
TEST_F(ModelPickerTest, TheKeysReachAVendorsModels) {
  conversations->setModelVendors(
      {{QStringLiteral("va"),
        QStringLiteral("alpha"),
        {QStringLiteral("m2"), QStringLiteral("m1")}},
       {QStringLiteral("vb"), QStringLiteral("Beta"), {QStringLiteral("deep")}}});
  ModelPickerView view(*choice, *conversations, false, ThemeManager::shared());
  view.show();
  view.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
  view.list()->setFocus();
  view.list()->setCurrentRow(0);
  int picked = 0;
  QObject::connect(&view, &ModelPickerView::picked, [&] { ++picked; });

  QTest::keyClick(view.list(), Qt::Key_Down);
  EXPECT_EQ(view.hoveredVendor(), QStringLiteral("va"));
  QTest::keyClick(view.list(), Qt::Key_Return);  // a vendor row is no pick
  EXPECT_EQ(picked, 0);
  QTest::keyClick(view.list(), Qt::Key_Right);
  ASSERT_TRUE(view.vendorList()->hasFocus());
  EXPECT_EQ(view.vendorList()->currentRow(), 0);
  QTest::keyClick(view.vendorList(), Qt::Key_Left);
  ASSERT_TRUE(view.list()->hasFocus());
  EXPECT_EQ(view.list()->currentRow(), 1);
  QTest::keyClick(view.list(), Qt::Key_Right);
  QTest::keyClick(view.vendorList(), Qt::Key_Down);
  QTest::keyClick(view.vendorList(), Qt::Key_Return);
  EXPECT_EQ(picked, 1);
  EXPECT_EQ(choice->pendingModelSelection, QStringLiteral("m1"));
}

// The active expert's default model is in effect until the user picks another.
TEST_F(ModelPickerTest, TheActiveExpertsDefaultModelIsInEffect) {
  agent = true;
  std::optional<QString> expertDefault = QStringLiteral("m1");
  ComposerModelChoice expertChoice(
      {*engine, *conversations, [] { return true; }, [&] { return expertDefault; }});
  EXPECT_FALSE(expertChoice.isFollowingDefault());
  EXPECT_EQ(expertChoice.buttonText(), QStringLiteral("模型一"));
  expertDefault.reset();
  EXPECT_TRUE(expertChoice.isFollowingDefault());
  EXPECT_EQ(expertChoice.buttonText(), QStringLiteral("跟随默认"));
  ModelPickerView view(expertChoice, *conversations, true, ThemeManager::shared());
  view.show();
  EXPECT_FALSE(view.thinkingSwitch()->isVisible());
}

// The rows are the kit's 31-point menu rows, and the list is as tall as they are: the deep
// thinking switch follows the last row, with no blank between.
TEST_F(ModelPickerTest, TheListIsAsTallAsItsRowsAndTheSwitchFollowsTheLastOne) {
  ModelPickerView view(*choice, *conversations, false, ThemeManager::shared());
  view.show();
  QListWidget* list = view.list();
  ASSERT_EQ(list->count(), 4);
  for (int row = 0; row < list->count(); ++row)
    EXPECT_EQ(list->visualItemRect(list->item(row)).height(), 33) << row;
  const QRect last = list->visualItemRect(list->item(list->count() - 1));
  EXPECT_LE(list->viewport()->height() - last.bottom(), 4);
  EXPECT_LE(view.thinkingSwitch()->geometry().top() - list->geometry().bottom(), 12);
}

}  // namespace
