// The criteria file against real folders: reading hand-written files, merging extraction
// runs (duplicates, rejections, eviction), withdrawing a changed document's criteria, saving
// the board's edits, and the prompt section.
#include "workspace/projects/ProjectCriteriaStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Basis = ProjectCriteriaStore::Basis;
using Entry = ProjectCriteriaStore::Entry;

class ProjectCriteriaStoreTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString folder() const { return dir.path(); }
  void write(const QString& text, const QString& name = QStringLiteral("criteria.md")) const {
    QDir(dir.path()).mkpath(QStringLiteral(".velto"));
    QFile file(dir.filePath(QStringLiteral(".velto/") + name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }
  QString read(const QString& name = QStringLiteral("criteria.md")) const {
    QFile file(dir.filePath(QStringLiteral(".velto/") + name));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                          : QStringLiteral("<missing>");
  }
  static Entry quoted(const QString& text, const QString& file, const QString& quote) {
    return {text, file, quote, Basis::quoted, {}};
  }
  const QDateTime now = QDateTime(QDate(2024, 6, 11), QTime(9, 0));
  QTemporaryDir dir{QDir::homePath() + QStringLiteral("/dir-XXXXXX")};
};

TEST(ProjectCriteriaParseTest, LinesReadAsTheirBasis) {
  const struct {
    QString section;
    Entry expected;
  } cases[] = {
      {"- 只接现结", {"只接现结", {}, {}, Basis::user, {}}},
      {"- 账期短\n  · 依据《纪要.md》：「不接「长」账期」",
       {"账期短", "纪要.md", "不接「长」账期", Basis::quoted, {}}},
      {"- 账期短\n  · 依据《》：「原话」", {"账期短", {}, "原话", Basis::user, {}}},
      {"- [2024-06-11] （归纳）客户优先", {"客户优先", {}, {}, Basis::inferred, "2024-06-11"}},
      {"- （归纳）[2024-06-11] 客户优先", {"[2024-06-11] 客户优先", {}, {}, Basis::inferred, {}}},
      {"- （你改写）改过的", {"改过的", {}, {}, Basis::edited, {}}},
  };
  for (const auto& row : cases) {
    const ProjectCriteriaStore::Parsed parsed =
        ProjectCriteriaStore::parse(QStringLiteral("# h\n\n## 判据\n") + row.section + u'\n');
    ASSERT_EQ(parsed.entries.size(), 1) << row.section.toStdString();
    EXPECT_EQ(parsed.entries[0], row.expected) << row.section.toStdString();
  }
  const ProjectCriteriaStore::Parsed sections = ProjectCriteriaStore::parse(QStringLiteral(
      "# 头\n\n## 判据\n- a\n## 其它\n- b\n## 判据和已否决\n- c\n  · 依据《x》：「y」\n"));
  EXPECT_EQ(sections.header, QStringLiteral("# 头"));
  EXPECT_EQ(sections.entries.size(), 2);
  ASSERT_EQ(sections.rejected.size(), 1);
  EXPECT_EQ(sections.rejected[0], (ProjectCriteriaStore::Rejected{"c", "x", "y"}));
  // A hand-written line is written back with its tag.
  EXPECT_TRUE(ProjectCriteriaStore::render(sections.entries, {}, {})
                  .contains(QStringLiteral("\n- （你写的）a\n")));
}

TEST_F(ProjectCriteriaStoreTest, MergeCountsDuplicatesAndRejectionsAndStampsNewCriteria) {
  write(
      QStringLiteral("## 判据\n- 账期不超过 90 天\n  · 依据《a.md》：「账期超 90 天的不接」\n"
                     "## 已否决\n- 必须开专票\n  · 依据《b.md》：「专票」\n"));
  const ProjectCriteriaStore::MergeResult result = ProjectCriteriaStore::merge(
      folder(),
      {quoted(QStringLiteral("账期不超过90天！"), {}, {}),  // duplicate by text
       quoted(QStringLiteral("另一种说法"), QStringLiteral("b.md"),
              QStringLiteral("专票。")),  // rejected
       quoted(QStringLiteral("A"), QStringLiteral("c.md"), QStringLiteral("同一句")),
       quoted(QStringLiteral("B"), QStringLiteral("c.md"), QStringLiteral("同一句")),
       quoted(QStringLiteral("  "), {}, {})},
      now);
  EXPECT_EQ(result.added, 2);
  EXPECT_EQ(result.skippedDuplicate, 1);
  EXPECT_EQ(result.skippedRejected, 1);
  EXPECT_FALSE(result.error);
  EXPECT_TRUE(read().contains(QStringLiteral("- [2024-06-11] A\n  · 依据《c.md》：「同一句」\n")));
  EXPECT_TRUE(read().startsWith(QStringLiteral("# 我的判据")));
}

TEST_F(ProjectCriteriaStoreTest, EvictionTakesTheOldestExtractedAndKeepsTheUsersOwn) {
  write(QStringLiteral("## 判据\n- 我自己写的\n- （你改写）我改过的\n"));
  QList<Entry> candidates;
  for (int i = 0; i < 70; ++i)
    candidates.append(quoted(QStringLiteral("判据%1").arg(i), QStringLiteral("d.md"),
                             QStringLiteral("原话%1").arg(i)));
  const QString before = read();
  const ProjectCriteriaStore::MergeResult result =
      ProjectCriteriaStore::merge(folder(), candidates, now);
  EXPECT_EQ(result.added, 70);
  EXPECT_EQ(result.evicted, 12);
  const ProjectCriteriaStore::Parsed parsed = ProjectCriteriaStore::read(folder());
  ASSERT_EQ(parsed.entries.size(), 60);
  EXPECT_EQ(parsed.entries[0].text, QStringLiteral("我自己写的"));
  EXPECT_EQ(parsed.entries[1].basis, Basis::edited);
  EXPECT_EQ(parsed.entries[2].text, QStringLiteral("判据12"));
  EXPECT_EQ(read(QStringLiteral("criteria.md.bak")), before);
}

TEST_F(ProjectCriteriaStoreTest, NonUtf8FilesAreNeverReplaced) {
  QDir(dir.path()).mkpath(QStringLiteral(".velto"));
  QFile file(dir.filePath(QStringLiteral(".velto/criteria.md")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("\xc5\xd0\xbe\xdd\n");
  file.close();
  const ProjectCriteriaStore::MergeResult result =
      ProjectCriteriaStore::merge(folder(), {quoted("x", "a", "b")}, now);
  EXPECT_TRUE(result.error.has_value());
  EXPECT_FALSE(ProjectCriteriaStore::saveEdited(folder(), QStringLiteral("## 判据\n- y\n")).ok);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("\xc5\xd0\xbe\xdd\n"));
}

TEST_F(ProjectCriteriaStoreTest, RetractingASourceKeepsTheUsersCriteriaAndBacksUp) {
  write(
      QStringLiteral("## 判据\n- q\n  · 依据《a.md》：「x」\n- （归纳）i\n  · 依据《a.md》：「y」\n"
                     "- （你改写）e\n  · 依据《a.md》：「z」\n- other\n  · 依据《b.md》：「w」\n"));
  const QString before = read();
  EXPECT_TRUE(
      ProjectCriteriaStore::retractSources(folder(), {QStringLiteral("c.md")}).counts.isEmpty());
  EXPECT_EQ(read(QStringLiteral("criteria.md.bak")), QStringLiteral("<missing>"));
  const ProjectCriteriaStore::Retracted retracted =
      ProjectCriteriaStore::retractSources(folder(), {QStringLiteral("a.md")});
  EXPECT_EQ(retracted.counts.value(QStringLiteral("a.md")), 2);
  const ProjectCriteriaStore::Parsed parsed = ProjectCriteriaStore::read(folder());
  ASSERT_EQ(parsed.entries.size(), 2);
  EXPECT_EQ(parsed.entries[0].text, QStringLiteral("e"));
  EXPECT_EQ(read(QStringLiteral("criteria.md.bak")), before);
}

TEST_F(ProjectCriteriaStoreTest, ASavedEditRejectsDroppedExtractedCriteriaOnly) {
  write(QStringLiteral("## 判据\n- 手写\n- （归纳）推断\n  · 依据《a.md》：「原文」\n"));
  ProjectCriteriaStore::Saved saved = ProjectCriteriaStore::saveEdited(
      folder(), QStringLiteral("## 判据\n- （归纳）推断\n  · 依据《a.md》：「原文」\n"));
  EXPECT_TRUE(saved.ok);
  EXPECT_EQ(saved.newlyRejected, 0);
  saved = ProjectCriteriaStore::saveEdited(folder(), QStringLiteral("## 判据\n"));
  EXPECT_EQ(saved.newlyRejected, 1);
  EXPECT_TRUE(read().contains(
      QStringLiteral("## 已否决（重新提炼时跳过；删掉某行即可让它重新参与）\n- 推断\n")));
}

TEST_F(ProjectCriteriaStoreTest, ThePromptSectionLabelsEachBasisAndIsCapped) {
  EXPECT_FALSE(ProjectCriteriaStore::promptSection(folder()));
  write(QStringLiteral("## 判据\n- q\n  · 依据《a.md》：「x」\n- （归纳）i\n- （你改写）e\n- u\n"));
  const QString section = *ProjectCriteriaStore::promptSection(folder());
  EXPECT_TRUE(section.endsWith(
      QStringLiteral("\n\n- q　【原话见《a.md》：「x」】\n- i　【归纳自《》：「」】\n"
                     "- e　【用户改写】\n- u　【用户手写】")));
  QString many = QStringLiteral("## 判据\n");
  for (int i = 0; i < 60; ++i) many += QStringLiteral("- ") + QString(100, u'判') + u'\n';
  write(many);
  EXPECT_TRUE(ProjectCriteriaStore::promptSection(folder())->endsWith(
      QStringLiteral("\n…（判据过多已截断，可在项目记忆面板里精简）")));
}

}  // namespace
