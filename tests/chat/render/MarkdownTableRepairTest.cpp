#include "chat/render/MarkdownTableRepair.h"

#include <gtest/gtest.h>

namespace {

struct RepairCase {
  const char* name;
  const char* input;
  const char* expected;
};

void PrintTo(const RepairCase& c, std::ostream* os) {
  *os << c.name;
}

QString repaired(const char* input) {
  const QString text = QString::fromUtf8(input);
  return MarkdownTableRepair::normalizeMarkdownTables(
      MarkdownTableRepair::splitGluedTableSeparator(text));
}

class MarkdownTableRepairTest : public testing::TestWithParam<RepairCase> {};

TEST_P(MarkdownTableRepairTest, RepairsTables) {
  EXPECT_EQ(repaired(GetParam().input), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownTableRepairTest,
    testing::Values(
        RepairCase{"surplus and missing cells", "| A | B |\n|:---:|:---:|\n| 1 | 2 | 3 |\n| x |",
                   "| A | B |\n| --- | --- |\n| 1 | 2 3 |\n| x |  |"},
        RepairCase{"lost pipe in header", "| Name Age |\n| --- | --- |",
                   "| Name | Age |\n| --- | --- |"},
        RepairCase{"glued separator", "| A | B |\n| --- | --- | 1 | 2 |",
                   "| A | B |\n| --- | --- |\n| 1 | 2 |"},
        RepairCase{"separator behind a row stays", "| A | B | --- | --- |",
                   "| A | B | --- | --- |"},
        RepairCase{"empty cell between", "| --- | --- || 1 |", "| --- | --- |\n|  | 1 |"},
        RepairCase{"indented table", "  | A | B |\n  | --- | --- |\n  | 1 | 2 |",
                   "| A | B |\n| --- | --- |\n| 1 | 2 |"},
        RepairCase{"single row", "| A | B |", "| A | B |"},
        RepairCase{"separator without row", "| --- | --- |\ntext", "| --- | --- |\ntext"},
        RepairCase{"body ends at another separator",
                   "| A | B |\n| --- | --- |\n| 1 | 2 |\n| --- | --- |",
                   "| A | B |\n| --- | --- |\n| 1 | 2 |\n| --- | --- |"},
        RepairCase{"header of separators", "| --- | --- |\n| --- | --- |",
                   "| --- | --- |\n| --- | --- |"},
        RepairCase{"three-column header over two", "| A | B | C |\n| --- | --- |\n| 1 | 2 |",
                   "| A | B | C |\n| --- | --- | --- |\n| 1 | 2 |  |"},
        RepairCase{"two words split", "| A | B | C |\n| --- | --- | --- |\n| 甲 乙 | 丙 |",
                   "| A | B | C |\n| --- | --- | --- |\n| 甲 | 乙 | 丙 |"},
        RepairCase{"four cells into three", "| A | B | C |\n| --- | --- | --- |\n| 1 | 2 | 3 | 4 |",
                   "| A | B | C |\n| --- | --- | --- |\n| 1 | 2 | 3 4 |"},
        RepairCase{"ideographic space splits", "| 名称\u3000数量 |\n| --- | --- |",
                   "| 名称 | 数量 |\n| --- | --- |"},
        RepairCase{"no pipes", "a --- b\n----", "a --- b\n----"}));

TEST(MarkdownTableRepairCellTest, SeparatorCells) {
  for (const char* cell : {"---", ":--", "--:", ":---:", " -- "})
    EXPECT_TRUE(MarkdownTableRepair::isSeparatorCell(QString::fromLatin1(cell))) << cell;
  for (const char* cell : {"-", ":-:", "", "- -", "a--"})
    EXPECT_FALSE(MarkdownTableRepair::isSeparatorCell(QString::fromLatin1(cell))) << cell;
}

TEST(MarkdownTableRepairCellTest, RowCellsNeedALeadingPipe) {
  EXPECT_EQ(MarkdownTableRepair::tableRowCells(u"| a | b"), (QStringList{"a", "b"}));
  EXPECT_FALSE(MarkdownTableRepair::tableRowCells(u"a | b |"));
  EXPECT_FALSE(MarkdownTableRepair::tableRowCells(u"| a"));
  EXPECT_EQ(MarkdownTableRepair::tableRowCells(u"| |"), QStringList{QString()});
}

TEST(MarkdownTableRepairCellTest, TextWithoutPipesIsReturnedAsIs) {
  const QString text = QString::fromUtf8("---\n- item\n--");
  EXPECT_EQ(MarkdownTableRepair::splitGluedTableSeparator(text).constData(), text.constData());
  EXPECT_EQ(MarkdownTableRepair::normalizeMarkdownTables(text).constData(), text.constData());
}

}  // namespace
