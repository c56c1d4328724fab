#include "FolderFixture.h"

#include "chat/engine/ChatEngine.h"
#include "chat/engine/FolderDigest.h"

#include <gtest/gtest.h>

namespace {

using CheckEngine = FolderDigest;

constexpr double kCheckFileTime = 1'600'000'000;  // the fixture files' time, before every index

class FolderCheckTest : public ::testing::Test {
 protected:
  // The index built at `at` seconds after the first one, from `previous`.
  CheckEngine::FolderCheckOutcome check(const std::optional<FolderFileIndex>& previous, int at,
                                        const QString& text = {}) const {
    return CheckEngine::folderContextText(folder.root, text, previous, start.addSecs(at));
  }

  void writeFiles(int count) const {
    for (int i = 0; i < count; ++i)
      ASSERT_TRUE(folder.write(QStringLiteral("f%1.txt").arg(i, 2, 10, QLatin1Char('0')), "x",
                               kCheckFileTime));
  }

  FolderFixture folder;
  const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
};

TEST_F(FolderCheckTest, APlainFolderReportsAFreshAnUnchangedAChangedAndAReindexedCheck) {
  writeFiles(12);
  const CheckEngine::FolderCheckOutcome fresh = check(std::nullopt, 0);
  EXPECT_EQ(fresh.statusText, "已建立文件索引（共 12 个文件，普通目录）");
  EXPECT_EQ(fresh.index.builtAt, start);

  const CheckEngine::FolderCheckOutcome unchanged = check(fresh.index, 20);
  EXPECT_EQ(unchanged.statusText, "文件无变化，使用缓存索引（共 12 个文件）");

  // One file saved and one created after the last check.
  ASSERT_TRUE(folder.write("f05.txt", "y", start.toSecsSinceEpoch() + 30));
  ASSERT_TRUE(folder.write("a-new.txt", "z", start.toSecsSinceEpoch() + 30));
  const CheckEngine::FolderCheckOutcome changed = check(unchanged.index, 40);
  const QStringList changes = changed.index.recentChanges;
  EXPECT_EQ(QSet<QString>(changes.begin(), changes.end()), (QSet<QString>{"f05.txt", "a-new.txt"}));
  EXPECT_EQ(changed.statusText, "检测到 2 个文件变化：\n" + changes.join(u'\n'));
  EXPECT_EQ(changed.index.paths.size(), 13);
  EXPECT_EQ(changed.index.paths.first(), "a-new.txt");

  // A minute later the folder is listed afresh; that is not "no change".
  const CheckEngine::FolderCheckOutcome relisted = check(changed.index, 100);
  EXPECT_EQ(relisted.statusText, "已重新建立文件索引（共 13 个文件，普通目录）");
  EXPECT_TRUE(relisted.index.recentChanges.isEmpty());
}

TEST_F(FolderCheckTest, TheWalkStopsAtItsLimitsAndListsOnlyRegularFilesInsideTheFolder) {
  QTemporaryDir outside;
  QFile secret(outside.filePath("secret.txt"));
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.close();
  for (const char* name : {"node_modules/m.js", "build/out.o", ".hidden/h.txt", ".env", "dist/d.js",
                           "a/b/c/deep.txt", "a/b/c/d/too-deep.txt", "src/main.cpp"})
    ASSERT_TRUE(folder.write(name, "x", kCheckFileTime));
  ASSERT_TRUE(folder.fifo("pipe.txt"));
  ASSERT_TRUE(folder.socket("sock"));
  ASSERT_TRUE(folder.link(outside.path(), "outside-dir"));
  ASSERT_TRUE(folder.link(outside.filePath("secret.txt"), "outside.txt"));
  ASSERT_TRUE(folder.link(folder.path("src"), "src-alias"));

  QStringList paths;
  CheckEngine::walkFolder(folder.root, folder.root, 0, 300, paths);

  EXPECT_EQ(paths, (QStringList{"a/b/c/deep.txt", "src/main.cpp", "src-alias/main.cpp"}));

  // The changed-file walk skips the same entries.
  QStringList changed;
  CheckEngine::collectChangedFiles(folder.root, folder.root, 0,
                                   QDateTime::fromSecsSinceEpoch(qint64(kCheckFileTime) - 1),
                                   changed);
  std::sort(changed.begin(), changed.end());
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(changed, paths);
}

TEST_F(FolderCheckTest, AFullWalkStopsAtThreeHundredFilesInNameOrder) {
  for (int i = 0; i < 305; ++i)
    ASSERT_TRUE(folder.write(QStringLiteral("d%1/f.txt").arg(i, 3, 10, QLatin1Char('0')), "x",
                             kCheckFileTime));
  const FolderFileIndex index = CheckEngine::refreshFolderIndex(folder.root, std::nullopt, start);
  ASSERT_EQ(index.paths.size(), 300);
  EXPECT_EQ(index.paths.first(), "d000/f.txt");
  EXPECT_EQ(index.paths.last(), "d299/f.txt");
}

TEST_F(FolderCheckTest, AGitRepositoryIsListedByGitAndReportsItsStatusLines) {
  for (const char* name : {"a.md", "b.md", "c.txt"}) ASSERT_TRUE(folder.write(name, "one\n"));
  ASSERT_TRUE(folder.write(".gitignore", "ignored.log\n"));
  ASSERT_TRUE(folder.write("ignored.log", "x"));
  ASSERT_TRUE(folder.commitAll());

  const CheckEngine::FolderCheckOutcome fresh = check(std::nullopt, 0);
  EXPECT_EQ(fresh.statusText, "已建立文件索引（共 4 个文件，git 仓库）");
  EXPECT_EQ(fresh.index.paths, (QStringList{".gitignore", "a.md", "b.md", "c.txt"}));
  EXPECT_EQ(check(fresh.index, 10).statusText, "文件无变化，使用缓存索引（共 4 个文件）");

  ASSERT_TRUE(folder.write("a.md", "two\n"));
  ASSERT_TRUE(folder.write("b.md", "two\n"));
  const CheckEngine::FolderCheckOutcome modified = check(fresh.index, 20);
  EXPECT_EQ(modified.statusText, "检测到 2 个文件变化：\n M a.md\n M b.md");
  EXPECT_EQ(check(std::nullopt, 0).statusText, "检测到 2 个文件变化：\n M a.md\n M b.md");
}

TEST_F(FolderCheckTest, GitRunsNoCommandOfTheRepository) {
  // What the agent can write into a bound folder's repository to have git start a command:
  // a file-system monitor, and a content filter (a clean filter runs when the status compares
  // a changed file, also through a name with dots and through an included file).
  struct Case {
    const char* name;
    QList<QStringList> config;
    QByteArray attributes;
  };
  const Case cases[] = {
      {"fsmonitor", {{"core.fsmonitor", "%s"}}, {}},
      {"clean filter", {{"filter.evil.clean", "%s"}}, "* filter=evil\n"},
      {"process filter",
       {{"filter.evil.process", "%s"}, {"filter.evil.required", "true"}},
       "* filter=evil\n"},
      {"filter name with dots", {{"filter.a.b.clean", "%s"}}, "* filter=a.b\n"},
      {"filter in an included file", {{"include.path", "extra.config"}}, "* filter=evil\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderFixture local;
    ASSERT_TRUE(local.write("a.md", "one\n"));
    ASSERT_TRUE(local.commitAll());
    const QString marker = local.path("../command-ran-" + QFileInfo(local.root).fileName());
    QTemporaryDir tools;
    const QString script = tools.filePath("command.sh");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\ntouch '" + marker.toUtf8() + "'\ncat\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (QStringList entry : c.config) {
      entry.last().replace("%s", script);
      ASSERT_TRUE(local.git({"config", entry.first(), entry.last()}));
    }
    if (QByteArray(c.name) == "filter in an included file") {
      QFile extra(local.path(".git/extra.config"));
      ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
      extra.write("[filter \"evil\"]\n\tclean = " + script.toUtf8() + "\n");
    }
    if (!c.attributes.isEmpty()) ASSERT_TRUE(local.write(".gitattributes", c.attributes));
    // Changed content with an unchanged size and a new time: the status must read the file.
    ASSERT_TRUE(local.write("a.md", "two\n"));

    EXPECT_TRUE(CheckEngine::gitListFiles(local.root).value_or(QStringList()).contains("a.md"));
    EXPECT_FALSE(CheckEngine::gitStatusLines(local.root).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(marker));
    QFile::remove(marker);
  }
}

TEST_F(FolderCheckTest, WordsThatNameNoFileSearchTheTextsAndSaySo) {
  ASSERT_TRUE(folder.write("minutes.txt",
                           "周会纪要\n第一项：人员\n第二项：场地\n第三项：预算已经通过\n",
                           kCheckFileTime));
  ASSERT_TRUE(folder.write("todo.txt", "买牛奶\n", kCheckFileTime));

  const CheckEngine::FolderCheckOutcome found = check(std::nullopt, 0, "预算什么时候通过");

  EXPECT_EQ(
      found.statusText,
      "已建立文件索引（共 2 个文件，普通目录）\n文件名未命中，已全文检索 2 个文本文件，命中 1 条");
  EXPECT_TRUE(found.contextText.contains("minutes.txt  ← 第三项：预算已经通过"));
  // The kept index holds no search results.
  EXPECT_TRUE(found.index.contentHits.isEmpty());
  EXPECT_EQ(found.index.contentScanned, 0);
  // Without words there is no search.
  EXPECT_EQ(check(std::nullopt, 0).statusText, "已建立文件索引（共 2 个文件，普通目录）");
}

}  // namespace
