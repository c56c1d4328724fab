// The memory board over real files: the rows the three files give, line edits that keep their
// neighbours and refuse a moved line, criteria edits that reject what the user deleted, and
// where a new rule goes.
#include "workspace/projects/ProjectMemoryBoard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using ProjectMemoryBoard::Kind;

class ProjectMemoryBoardTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString folder() const { return dir.path(); }
  void write(const QString& name, const QString& text) const {
    QDir(dir.path()).mkpath(QStringLiteral(".velto"));
    QFile file(dir.filePath(QStringLiteral(".velto/") + name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }
  QString read(const QString& name) const {
    QFile file(dir.filePath(QStringLiteral(".velto/") + name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                          : QStringLiteral("<missing>");
  }
  QTemporaryDir dir{QDir::homePath() + QStringLiteral("/dir-XXXXXX")};
};

TEST_F(ProjectMemoryBoardTest, RulesSkipHeadingsAndCommentsAndKeepTheirMarkers) {
  ASSERT_TRUE(ProjectMemoryBoard::seedInstructions(folder(), QString(), QString()).written);
  EXPECT_TRUE(ProjectMemoryBoard::rules(folder()).isEmpty());
  write("instructions.md", "## 项目说明\n<!-- 单行 --> \n正文 <!-- 不是注释\n  * 缩进的规则\n");
  const QList<ProjectMemoryBoard::Row> rows = ProjectMemoryBoard::rules(folder());
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].text, QStringLiteral("正文 <!-- 不是注释"));
  EXPECT_EQ(rows[1].id, QStringLiteral("rule#3"));
  EXPECT_EQ(rows[1].text, QStringLiteral("缩进的规则"));
  EXPECT_TRUE(ProjectMemoryBoard::edit(folder(), rows[1], QStringLiteral("改过")).ok);
  EXPECT_EQ(read("instructions.md"),
            QStringLiteral("## 项目说明\n<!-- 单行 --> \n正文 <!-- 不是注释\n  * 改过\n"));
  EXPECT_EQ(read("instructions.md.bak"),
            QStringLiteral("## 项目说明\n<!-- 单行 --> \n正文 <!-- 不是注释\n  * 缩进的规则\n"));
  // A line that moved makes the row stale.
  write("instructions.md", "新的一行\n## 项目说明\n<!-- 单行 --> \n正文 <!-- 不是注释\n  * 改过\n");
  const ProjectMemoryBoard::WriteResult stale =
      ProjectMemoryBoard::edit(folder(), rows[0], QStringLiteral("x"));
  EXPECT_FALSE(stale.ok);
  EXPECT_TRUE(stale.stale);
}

TEST_F(ProjectMemoryBoardTest, NotesSpanTheirContinuationLines) {
  write("memory.md", "# h\n\n- [2024-01-01 10:00] 第一条\n续一\n续二\n\n- [无戳]\n");
  const QList<ProjectMemoryBoard::Row> rows = ProjectMemoryBoard::notes(folder());
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].text, QStringLiteral("第一条 续一 续二"));
  EXPECT_EQ(rows[0].stamp, QStringLiteral("2024-01-01 10:00"));
  EXPECT_EQ(rows[0].lineEnd, 4);
  EXPECT_EQ(rows[1].text, QStringLiteral("[无戳]"));
  EXPECT_TRUE(ProjectMemoryBoard::remove(folder(), rows[0]).ok);
  EXPECT_EQ(read("memory.md"), QStringLiteral("# h\n\n\n- [无戳]\n"));
  const QList<ProjectMemoryBoard::Row> after = ProjectMemoryBoard::notes(folder());
  ASSERT_EQ(after.size(), 1);
  EXPECT_TRUE(ProjectMemoryBoard::edit(folder(), after[0], QStringLiteral("新")).ok);
  EXPECT_TRUE(read("memory.md").endsWith(QStringLiteral("- [新]\n")));
}

TEST_F(ProjectMemoryBoardTest, CriteriaEditsRewriteAndDeletionsReject) {
  write("criteria.md", "## 判据\n- （归纳）推断\n  · 依据《a.md》：「原文」\n- 手写\n");
  QList<ProjectMemoryBoard::Row> rows = ProjectMemoryBoard::criteria(folder());
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(ProjectMemoryBoard::edit(folder(), rows[1], QStringLiteral("手写改")).newlyRejected, 0);
  EXPECT_TRUE(read("criteria.md").contains(QStringLiteral("- （你改写）手写改\n")));
  const ProjectMemoryBoard::WriteResult deleted = ProjectMemoryBoard::remove(folder(), rows[0]);
  EXPECT_TRUE(deleted.ok);
  EXPECT_EQ(deleted.newlyRejected, 1);
  EXPECT_TRUE(read("criteria.md")
                  .contains(QStringLiteral(
                      "## 已否决（重新提炼时跳过；删掉某行即可让它重新参与）\n- 推断\n")));
  EXPECT_TRUE(ProjectMemoryBoard::remove(folder(), rows[0]).stale);
}

TEST_F(ProjectMemoryBoardTest, ANewRuleGoesAfterTheLastRuleOfItsSection) {
  const struct {
    QString before;
    QString after;
  } cases[] = {
      {"## 项目目标\n目标\n\n## 项目说明\n- 一\n- 二\n\n\n## 其它\n",
       "## 项目目标\n目标\n\n## 项目说明\n- 一\n- 二\n- 新规则\n\n\n## 其它\n"},
      {"## 项目说明\n\n## 其它\n", "## 项目说明\n- 新规则\n\n## 其它\n"},
      {"只有一行\n\n\n", "只有一行\n- 新规则\n"},
  };
  for (const auto& row : cases) {
    write("instructions.md", row.before);
    EXPECT_TRUE(ProjectMemoryBoard::addRule(folder(), QStringLiteral(" 新规则\n")).ok);
    EXPECT_EQ(read("instructions.md"), row.after);
  }
  EXPECT_EQ(ProjectMemoryBoard::addRule(folder(), QStringLiteral("  ")).error,
            QStringLiteral("内容为空"));
  EXPECT_EQ(ProjectMemoryBoard::load(folder()).ruleCount, 2);
}

}  // namespace
