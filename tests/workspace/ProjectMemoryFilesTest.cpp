// The project memory files against real folders: seeding the instructions, appending notes,
// the prompt sections with their limits, the refusal to replace text that is not UTF-8, and
// writers of one folder that run at the same time, and writes on a full disk.
#include "support/FullDisk.h"
#include "workspace/projects/ProjectContext.h"
#include "workspace/projects/ProjectCriteriaStore.h"
#include "workspace/projects/ProjectFiles.h"
#include "workspace/projects/ProjectMemoryBoard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

#include <sys/stat.h>
#include <vector>

namespace {

class ProjectMemoryFilesTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString folder() const { return dir.path(); }
  QString hidden(const QString& name) const {
    return dir.filePath(QStringLiteral(".velto/") + name);
  }
  void write(const QString& name, const QByteArray& bytes) const {
    QDir(dir.path()).mkpath(QStringLiteral(".velto"));
    QFile file(hidden(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray read(const QString& name) const {
    QFile file(hidden(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  QStringList noteLines() const {
    QStringList notes;
    for (const QString& line : QString::fromUtf8(read(QStringLiteral("memory.md"))).split(u'\n'))
      if (line.startsWith(QStringLiteral("- ["))) notes.append(line);
    return notes;
  }
  QTemporaryDir dir{QDir::homePath() + QStringLiteral("/dir-XXXXXX")};
};

TEST_F(ProjectMemoryFilesTest, TheFirstNoteCreatesTheFolderWithTheDefaultHeader) {
  const ProjectMemoryBoard::Appended appended =
      ProjectMemoryBoard::appendNote(folder(), QStringLiteral("  客户偏好\n周五交付  "));
  ASSERT_TRUE(appended.ok) << appended.error.value_or(QString()).toStdString();
  EXPECT_EQ(appended.saved, QStringLiteral("客户偏好 周五交付"));
  const QStringList lines = QString::fromUtf8(read(QStringLiteral("memory.md"))).split(u'\n');
  ASSERT_EQ(lines.size(), 6);  // five lines, each ended by "\n"
  EXPECT_EQ(lines[0], QStringLiteral("# 项目记忆（AI 维护，append-only）"));
  EXPECT_EQ(lines[1], QString());
  EXPECT_EQ(lines[2], QStringLiteral("> 同一项目的其它会话开场会自动读到这里。"));
  EXPECT_EQ(lines[3], QString());
  EXPECT_EQ(lines[4], QStringLiteral("- [") + ProjectMemoryBoard::nowStamp() +
                          QStringLiteral("] 客户偏好 周五交付"));
  EXPECT_EQ(lines[5], QString());
}

// The project memory holds the user's rules and notes: the folder is 0700 and every file the
// app writes in it 0600, whatever the umask gives other files.
TEST_F(ProjectMemoryFilesTest, TheMemoryFolderAndItsFilesAreTheUsersAlone) {
  const mode_t umask = ::umask(022);
  ASSERT_TRUE(ProjectMemoryBoard::appendNote(folder(), QStringLiteral("周五交付")).ok);
  ASSERT_TRUE(
      ProjectMemoryBoard::seedInstructions(folder(), QStringLiteral("季度复盘"), QString()).ok);
  ASSERT_EQ(ProjectFiles::writeAtomically(hidden(QStringLiteral("criteria_state.json")), "{}"),
            std::nullopt);
  ::umask(umask);
  const auto mode = [](const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
  };
  EXPECT_EQ(mode(dir.filePath(QStringLiteral(".velto"))), 0700u);
  for (const char* name : {"memory.md", "instructions.md", "criteria_state.json"})
    EXPECT_EQ(mode(hidden(QLatin1String(name))), 0600u) << name;
}

TEST_F(ProjectMemoryFilesTest, ANoteSaidAgainMovesToTheEndAndTheListKeepsEighty) {
  write(QStringLiteral("memory.md"),
        "# mine\n\n- [2024-01-01 10:00] one\n- [2024-01-01 10:00] two\n  more of two\n"
        "- [2024-01-01 10:00] three  is\n- [2024-01-01 10:00] four\n- [2024-01-01 10:00] five\n");
  ASSERT_TRUE(ProjectMemoryBoard::appendNote(folder(), QStringLiteral("three is")).ok);
  QStringList notes = noteLines();
  ASSERT_EQ(notes.size(), 5);
  EXPECT_TRUE(notes.last().endsWith(QStringLiteral("] three is")));
  EXPECT_FALSE(notes.last().startsWith(QStringLiteral("- [2024")));
  EXPECT_TRUE(read(QStringLiteral("memory.md")).startsWith("# mine\n\n"));
  EXPECT_TRUE(read(QStringLiteral("memory.md")).contains("two\n  more of two\n"));
  // Letter case makes another note.
  ASSERT_TRUE(ProjectMemoryBoard::appendNote(folder(), QStringLiteral("FOUR")).ok);
  EXPECT_EQ(noteLines().size(), 6);

  for (int i = 0; i < 80; ++i)
    ASSERT_TRUE(ProjectMemoryBoard::appendNote(folder(), QStringLiteral("n%1").arg(i)).ok);
  notes = noteLines();
  ASSERT_EQ(notes.size(), 80);
  EXPECT_TRUE(notes.first().endsWith(QStringLiteral("] n0")));
  ProjectMemoryBoard::appendNote(folder(), QString(2500, u'字'));
  EXPECT_TRUE(noteLines().last().endsWith(QStringLiteral("] ") + QString(2000, u'字')));
}

TEST_F(ProjectMemoryFilesTest, AnEmptyNoteAndBadFoldersWriteNothing) {
  const ProjectMemoryBoard::Appended empty =
      ProjectMemoryBoard::appendNote(folder(), QStringLiteral(" \n "));
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.error, QStringLiteral("text 为空"));
  EXPECT_FALSE(QFile::exists(hidden(QString())));
  // A relative or missing folder never gets a hidden folder.
  EXPECT_FALSE(
      ProjectMemoryBoard::appendNote(QStringLiteral("relative/x"), QStringLiteral("a")).ok);
  EXPECT_FALSE(QDir(QStringLiteral("relative")).exists());
  EXPECT_FALSE(
      ProjectMemoryBoard::appendNote(dir.filePath(QStringLiteral("gone")), QStringLiteral("a")).ok);
  EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("gone"))).exists());
  // The root and the system's top folders never get one, whoever named them.
  for (const QString& system : {QStringLiteral("/"), QStringLiteral("/tmp")})
    EXPECT_EQ(ProjectFiles::ensureHiddenFolder(system),
              QStringLiteral("项目文件夹是根目录或系统文件夹：") + system);
  // Nor a hidden entry at the home's top, nor a folder in one.
  const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
  for (const QString& hidden : {home + "/.config", home + "/.config/nvim"}) {
    ASSERT_TRUE(QDir().mkpath(hidden));
    EXPECT_EQ(ProjectFiles::ensureHiddenFolder(hidden),
              QStringLiteral("项目文件夹是主目录顶层的隐藏文件夹（或在其中）：") + hidden);
    EXPECT_FALSE(QFileInfo::exists(hidden + "/.velto"));
  }
}

TEST_F(ProjectMemoryFilesTest, APipeInPlaceOfAMemoryFileIsUnreadableWithoutWaiting) {
  ASSERT_TRUE(QDir(folder()).mkpath(".velto"));
  const QString pipe = folder() + "/.velto/memory.md";
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  // Opened for reading without a writer, a pipe used to hold the caller for ever.
  EXPECT_EQ(ProjectFiles::readUtf8(pipe).status, ProjectFiles::ReadStatus::unreadable);
  EXPECT_EQ(ProjectFiles::readUtf8(folder() + "/.velto/none.md").status,
            ProjectFiles::ReadStatus::missing);
  EXPECT_EQ(ProjectFiles::readRegular(pipe), std::nullopt);
}

TEST_F(ProjectMemoryFilesTest, TextInAnotherEncodingIsNeverReplaced) {
  const QByteArray gbk("\xc4\xe3\xba\xc3\n");  // "你好" in a legacy Chinese encoding
  write(QStringLiteral("memory.md"), gbk);
  write(QStringLiteral("instructions.md"), gbk);
  const ProjectMemoryBoard::Appended appended =
      ProjectMemoryBoard::appendNote(folder(), QStringLiteral("x"));
  EXPECT_FALSE(appended.ok);
  EXPECT_TRUE(appended.error.has_value());
  EXPECT_EQ(read(QStringLiteral("memory.md")), gbk);
  const ProjectMemoryBoard::Seeded seeded =
      ProjectMemoryBoard::seedInstructions(folder(), QStringLiteral("目标"), QString());
  EXPECT_FALSE(seeded.ok);
  EXPECT_FALSE(seeded.written);
  EXPECT_EQ(read(QStringLiteral("instructions.md")), gbk);
  EXPECT_FALSE(ProjectContext::stableContext(folder()).has_value());
}

TEST_F(ProjectMemoryFilesTest, SeedingWritesGoalAndTemplateOnlyOverBlankFiles) {
  write(QStringLiteral("instructions.md"), "\n  \n");
  ProjectMemoryBoard::Seeded seeded =
      ProjectMemoryBoard::seedInstructions(folder(), QStringLiteral(" 做完报表 \n"), QString());
  EXPECT_TRUE(seeded.ok);
  EXPECT_TRUE(seeded.written);
  const QString text = QString::fromUtf8(read(QStringLiteral("instructions.md")));
  EXPECT_TRUE(text.startsWith(QStringLiteral("## 项目目标\n做完报表\n\n## 项目说明\n<!-- ")));
  EXPECT_TRUE(text.endsWith(QStringLiteral("-->")));

  seeded = ProjectMemoryBoard::seedInstructions(folder(), QString(), QStringLiteral("新说明"));
  EXPECT_TRUE(seeded.ok);
  EXPECT_FALSE(seeded.written);
  EXPECT_EQ(QString::fromUtf8(read(QStringLiteral("instructions.md"))), text);

  QTemporaryDir other{QDir::homePath() + QStringLiteral("/other-XXXXXX")};
  ProjectMemoryBoard::seedInstructions(other.path(), QString(), QStringLiteral("只用财务口径"));
  QFile file(other.filePath(QStringLiteral(".velto/instructions.md")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("## 项目说明\n只用财务口径\n"));
}

TEST_F(ProjectMemoryFilesTest, PromptSectionsKeepTheirLimitsAndOrder) {
  EXPECT_FALSE(ProjectMemoryBoard::promptSection(folder()).has_value());
  write(QStringLiteral("memory.md"), "  \n\n");
  EXPECT_FALSE(ProjectMemoryBoard::promptSection(folder()).has_value());

  const struct {
    qsizetype length;
    bool keepEnd;
    qsizetype limit;
    QString expected;
  } cases[] = {
      {4000, false, 4000, QString(4000, u'a')},
      {4001, false, 4000, QString(4000, u'a') + QStringLiteral("\n…（内容过长已截断）")},
      {8001, true, 8000, QStringLiteral("…（较早内容已省略）\n") + QString(8000, u'a')},
  };
  for (const auto& row : cases) {
    write(QStringLiteral("capped.md"), QByteArray(row.length, 'a') + "\n");
    EXPECT_EQ(
        ProjectMemoryBoard::readCapped(hidden(QStringLiteral("capped.md")), row.limit, row.keepEnd),
        row.expected)
        << row.length;
  }
  // Characters are what the user sees: a flag of two code points counts once.
  const QString flag = QStringLiteral("🇨🇳");
  write(QStringLiteral("flags.md"), QString(flag).repeated(3).toUtf8());
  EXPECT_EQ(ProjectMemoryBoard::readCapped(hidden(QStringLiteral("flags.md")), 3, false),
            flag.repeated(3));

  write(QStringLiteral("instructions.md"), "## 项目说明\n- 金额用千元\n");
  write(QStringLiteral("memory.md"), "# h\n\n- [2024-05-01 10:00] 报表放 out/\n");
  write(QStringLiteral("criteria.md"), "## 判据\n- 账期超 90 天的不接\n");
  const std::optional<QString> block = ProjectContext::stableContext(folder());
  ASSERT_TRUE(block.has_value());
  EXPECT_TRUE(block->startsWith(QStringLiteral(
      "## 本项目记忆（跨会话，来自项目文件夹 .velto/）\n\n### 项目说明（用户设定，优先遵守）\n"
      "## 项目说明\n- 金额用千元\n\n### 累积笔记（历史会话沉淀的事实/决策/进度）\n# h\n\n"
      "- [2024-05-01 10:00] 报表放 out/\n\n## 用户的判据")));
  EXPECT_TRUE(block->endsWith(QStringLiteral("- 账期超 90 天的不接　【用户手写】")));
}

TEST_F(ProjectMemoryFilesTest, WritersOfOneFolderNeverLoseEachOthersNotes) {
  std::vector<std::unique_ptr<QThread>> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back(QThread::create([this, t] {
      for (int i = 0; i < 20; ++i)
        ProjectMemoryBoard::appendNote(folder(), QStringLiteral("t%1-%2").arg(t).arg(i));
    }));
    threads.back()->start();
  }
  for (const auto& thread : threads) thread->wait();
  EXPECT_EQ(noteLines().size(), 80);
}

}  // namespace

namespace {

TEST(ProjectMemoryLinksTest, LinkedMemoryFilesAndFoldersAreNeverWrittenThrough) {
  QTemporaryDir project{QDir::homePath() + QStringLiteral("/project-XXXXXX")};
  QTemporaryDir outside{QDir::homePath() + QStringLiteral("/outside-XXXXXX")};
  ASSERT_TRUE(QFile::link(outside.path(), project.filePath(QStringLiteral(".velto"))));
  EXPECT_FALSE(ProjectMemoryBoard::appendNote(project.path(), QStringLiteral("a")).ok);
  EXPECT_FALSE(QFile::exists(outside.filePath(QStringLiteral("memory.md"))));

  QTemporaryDir second{QDir::homePath() + QStringLiteral("/second-XXXXXX")};
  QDir(second.path()).mkpath(QStringLiteral(".velto"));
  QFile target(outside.filePath(QStringLiteral("target.md")));
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  target.write("keep");
  target.close();
  ASSERT_TRUE(QFile::link(target.fileName(), second.filePath(QStringLiteral(".velto/memory.md"))));
  EXPECT_FALSE(ProjectMemoryBoard::appendNote(second.path(), QStringLiteral("a")).ok);
  ASSERT_TRUE(target.open(QIODevice::ReadOnly));
  EXPECT_EQ(target.readAll(), QByteArray("keep"));
}

}  // namespace

namespace {

class ProjectFilesOnAFullDisk : public FullDiskTest {
 protected:
  // The three files of the hidden folder, as they are on disk.
  QList<QByteArray> projectFiles() const {
    QList<QByteArray> files;
    for (const char* name : {"memory.md", "instructions.md", "criteria.md"}) {
      QFile file(disk().folder() + QStringLiteral("/.velto/") + name);
      files.append(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>"));
    }
    return files;
  }
};

TEST_P(ProjectFilesOnAFullDisk, AFailedWriteKeepsEachFileAndGivesTheSystemsReason) {
  const QString folder = disk().folder();
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  ASSERT_TRUE(ProjectMemoryBoard::appendNote(folder, QStringLiteral("第一条笔记")).ok);
  ASSERT_TRUE(ProjectMemoryBoard::addRule(folder, QStringLiteral("先看合同")).ok);
  ASSERT_FALSE(ProjectCriteriaStore::merge(
                   folder, {{"账期不超过 90 天", "a.md", "账期超 90 天不接", {}, {}}}, now)
                   .error);
  const QList<QByteArray> before = projectFiles();

  disk().fill(room());
  // Each new file is larger than the room left.
  const QString longText(1900, u'长');
  const ProjectMemoryBoard::Appended note = ProjectMemoryBoard::appendNote(folder, longText);
  EXPECT_FALSE(note.ok);
  EXPECT_EQ(note.error, disk().reason());
  const ProjectMemoryBoard::WriteResult rule = ProjectMemoryBoard::addRule(folder, longText);
  EXPECT_FALSE(rule.ok);
  EXPECT_EQ(rule.error, disk().reason());
  QList<ProjectCriteriaStore::Entry> criteria;
  for (int i = 0; i < 20; ++i)
    criteria.append({QString(190, u'判') + QString::number(i),
                     "b.md",
                     QString(60, u'原'),
                     ProjectCriteriaStore::Basis::quoted,
                     {}});
  EXPECT_EQ(ProjectCriteriaStore::merge(folder, criteria, now).error, disk().reason());
  disk().drain();

  EXPECT_EQ(projectFiles(), before);
  // With room again the same writes go through.
  EXPECT_TRUE(ProjectMemoryBoard::appendNote(folder, longText).ok);
  EXPECT_FALSE(ProjectCriteriaStore::merge(folder, criteria, now).error);
}

INSTANTIATE_TEST_SUITE_P(Disks, ProjectFilesOnAFullDisk, testing::ValuesIn(FullDisk::cases()),
                         FullDisk::caseName);

}  // namespace
