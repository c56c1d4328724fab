// The task board's form kit offscreen: the segmented picker's selection, clicks and disabled
// state, the card's colours following the appearance, and a picture of a form in both.
#include "ViewShots.h"
#include "features/taskboard/PelkoFormKit.h"
#include "ui/PelkoControlColors.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

QList<PelkoSegmented::Item> frequencies() {
  return {{QStringLiteral("daily"), QStringLiteral("每天")},
          {QStringLiteral("weekly"), QStringLiteral("每周")},
          {QStringLiteral("once"), QStringLiteral("仅一次")}};
}

class PelkoFormKitTest : public testing::Test {
 protected:
  void TearDown() override { setViewTheme(false); }
};

TEST_F(PelkoFormKitTest, TheSegmentedPickerSelectsByClickAndIgnoresClicksWhenDisabled) {
  PelkoSegmented picker(frequencies(), ThemeManager::shared());
  picker.setSelection(QStringLiteral("monthly"));  // matches no item
  picker.show();
  const auto selected = [&] {
    QList<int> on;
    for (int i = 0; i < picker.segments().size(); ++i)
      if (picker.isSelected(i)) on << i;
    return on;
  };
  EXPECT_TRUE(selected().isEmpty());
  QTest::mouseClick(picker.segments()[1], Qt::LeftButton);
  EXPECT_EQ(selected(), QList<int>{1});
  EXPECT_EQ(picker.selection(), QStringLiteral("weekly"));
  EXPECT_EQ(picker.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

  picker.setDisabled(true);
  QTest::mouseClick(picker.segments()[2], Qt::LeftButton);
  EXPECT_EQ(selected(), QList<int>{1});
  ASSERT_NE(picker.graphicsEffect(), nullptr);
  picker.setDisabled(false);
  QTest::mouseClick(picker.segments()[2], Qt::LeftButton);
  EXPECT_EQ(selected(), QList<int>{2});
}

TEST_F(PelkoFormKitTest, TheCardsAndTrackFollowTheAppearance) {
  for (const bool dark : {false, true}) {
    setViewTheme(dark);
    QWidget page;
    page.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(8);
    ThemeManager& theme = ThemeManager::shared();
    layout->addWidget(new PelkoFieldLabel(QStringLiteral("例行任务"), theme));
    auto* group = new PelkoFormGroup(theme);
    auto* name = new QLineEdit(QStringLiteral("每日销售日报"));
    name->setMinimumWidth(200);
    group->addRow(new PelkoGroupRow(QStringLiteral("名称"), 64, name, theme));
    auto* repeat = new PelkoSegmented(frequencies(), theme);
    repeat->setSelection(QStringLiteral("daily"));
    group->addRow(new PelkoGroupRow(QStringLiteral("频率"), 64, repeat, theme));
    auto* target =
        new PelkoSegmented({{1, QStringLiteral("本机")}, {2, QStringLiteral("云端")}}, theme);
    target->setSelection(2);
    target->setDisabled(true);
    group->addRow(new PelkoGroupRow(QStringLiteral("执行位置"), 64, target, theme));
    layout->addWidget(group);
    page.resize(420, 220);
    page.show();
    QApplication::processEvents();

    const QImage picture = page.grab().toImage();
    const PelkoControlColors& colours = PelkoControlColors::forDarkMode(dark);
    const QPoint inCard = group->geometry().topLeft() + QPoint(6, group->height() / 2);
    EXPECT_EQ(picture.pixelColor(inCard).rgb(), colours.raised.rgb()) << dark;
    // Between the outline and the segments, in the 3-pixel inset.
    const QPoint inTrack = repeat->mapTo(&page, QPoint(repeat->width() / 2, 2));
    EXPECT_EQ(picture.pixelColor(inTrack).rgb(), colours.sunken.rgb()) << dark;
    EXPECT_GE(group->findChildren<PelkoGroupRow*>().first()->height(),
              PelkoGroupRow::minimumRowHeight);
    EXPECT_TRUE(
        saveViewShot(picture, QStringLiteral("taskboard-formkit-") + (dark ? "dark" : "light")));
  }
}

}  // namespace
