#include "account/ForceDetailRow.h"
#include "account/ForceDetailSection.h"
#include "ui/KitButton.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QJsonObject>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

ApiCallRecord call(const QJsonObject& json) {
  return *ApiCallRecord::fromJson(json);
}

QList<ApiCallRecord> calls(int count) {
  QList<ApiCallRecord> list;
  for (int i = 0; i < count; ++i)
    list.append(call({{"calledAt", "2025-06-01 14:23:05"}, {"forceCost", i}}));
  return list;
}

class ForceDetail : public testing::Test {
 protected:
  ForceDetail() { section.resize(600, 400); }
  ForceDetailSection section{ThemeManager::shared()};
};

TEST_F(ForceDetail, CollapsesToEightRowsAndTogglesWithTheButton) {
  section.setCalls(calls(8));
  EXPECT_EQ(section.rows().size(), 8);
  EXPECT_EQ(section.toggleButton(), nullptr);
  EXPECT_EQ(section.countText(), "近 30 天 · 8 条");

  section.setCalls(calls(9));
  ASSERT_EQ(section.rows().size(), 8);
  ASSERT_NE(section.toggleButton(), nullptr);
  EXPECT_EQ(section.toggleButton()->text(), "展开全部 9 条");
  EXPECT_FALSE(section.rows().last()->showsDivider());

  QTest::mouseClick(section.toggleButton(), Qt::LeftButton);
  EXPECT_EQ(section.rows().size(), 9);
  EXPECT_EQ(section.toggleButton()->text(), "收起");
  QTest::mouseClick(section.toggleButton(), Qt::LeftButton);
  EXPECT_EQ(section.rows().size(), 8);
  EXPECT_EQ(section.toggleButton()->text(), "展开全部 9 条");
}

// A click on the button eases the list to its new height, both ways; then it stands at the
// height of its rows.
TEST_F(ForceDetail, TheButtonEasesTheListToItsNewHeight) {
  // Laid out as on the page: at the top of a taller column, at its own height.
  QWidget page;
  auto* column = new QVBoxLayout(&page);
  auto* detail = new ForceDetailSection(ThemeManager::shared(), &page);
  column->addWidget(detail);
  column->addStretch();
  detail->setCalls(calls(12));
  page.resize(600, 900);
  page.show();
  QApplication::processEvents();
  QWidget* list = detail->rows().first()->parentWidget();
  const int collapsed = list->height();
  for (const int rowCount : {12, 8}) {
    SCOPED_TRACE(rowCount);
    const int before = list->height();
    QTest::mouseClick(detail->toggleButton(), Qt::LeftButton);
    ASSERT_NE(detail->listTransition(), nullptr);
    EXPECT_EQ(list->maximumHeight(), before) << "starts from where it stood";
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->listTransition() == nullptr; }));
    EXPECT_EQ(detail->rows().size(), rowCount);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->height() == list->sizeHint().height(); }));
  }
  EXPECT_EQ(list->height(), collapsed);
}

TEST_F(ForceDetail, EveryRowButTheLastHasADivider) {
  for (int count : {1, 3, 12}) {
    section.setCalls(calls(count));
    const QList<ForceDetailRow*> rows = section.rows();
    for (qsizetype i = 0; i < rows.size(); ++i)
      EXPECT_EQ(rows[i]->showsDivider(), i + 1 < rows.size()) << count << " " << i;
  }
}

TEST_F(ForceDetail, EmptyListShowsItsText) {
  section.setCalls({});
  EXPECT_TRUE(section.showsEmptyText());
  EXPECT_TRUE(section.rows().isEmpty());
  EXPECT_EQ(section.countText(), QString());
}

TEST_F(ForceDetail, RowShowsTimeTitleChipAndAmount) {
  const QColor primary = ThemeManager::shared().currentTheme().label;
  const QColor secondary = ThemeManager::shared().currentTheme().secondaryLabel;
  const struct {
    QJsonObject json;
    const char* time;
    const char* title;
    const char* chip;
    const char* amount;
    QColor amountColor;
  } cases[] = {
      {{{"calledAt", "2025-06-01 14:23:05"}, {"typeLabel", "对话"}, {"forceCost", 0}},
       "06-01 14:23",
       "对话",
       "",
       "0 原力",
       secondary},
      {{{"calledAt", "2025-06-01T14:23:05"},
        {"detailLabel", "写周报"},
        {"typeLabel", "对话"},
        {"forceCost", 12500}},
       "2025-06-01T14:23:05",
       "写周报",
       "对话",
       "12,500 原力",
       primary},
  };
  for (const auto& c : cases) {
    ForceDetailRow row(ThemeManager::shared(), call(c.json), false);
    EXPECT_EQ(row.record().displayTime(), QString::fromUtf8(c.time));
    EXPECT_EQ(row.record().displayTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(row.chipText(), QString::fromUtf8(c.chip));
    EXPECT_EQ(row.amountText(), QString::fromUtf8(c.amount));
    EXPECT_EQ(row.amountColor(), c.amountColor);
  }
}

}  // namespace
