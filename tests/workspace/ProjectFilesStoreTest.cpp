// The project files store over real folders: what the walk lists and leaves out, the cap and
// the count, the order, links that lead out of the folder or round in a cycle, the summaries,
// and which load requests walk again and whose result is applied.
#include "support/TestEnvironment.h"
#include "workspace/projects/ProjectFilesStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

namespace {

class ProjectFilesStoreTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  void write(const QString& rel, qint64 mtime = 1'700'000'000, const QByteArray& bytes = "x") {
    const QString path = dir.filePath(rel);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const struct utimbuf times { time_t(mtime), time_t(mtime) };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
  }
  static QStringList rels(const QList<ProjectFileItem>& items) {
    QStringList out;
    for (const ProjectFileItem& item : items) out.append(item.rel);
    return out;
  }
  QTemporaryDir dir{QDir::homePath() + QStringLiteral("/dir-XXXXXX")};
};

TEST_F(ProjectFilesStoreTest, TheWalkLeavesOutHiddenAndSkippedPlaces) {
  write(".hidden.md");
  write(".velto/summaries.json");
  write("node_modules/x.js");
  write("build/out.o");
  write("dist");
  write("src/.cache/y.md");
  const ProjectFilesStore::Walk walk = ProjectFilesStore::walkFolder(dir.path());
  EXPECT_EQ(rels(walk.files), QStringList{"dist"});
  EXPECT_EQ(walk.total, 1);
  EXPECT_EQ(walk.files[0].abs, dir.path() + QStringLiteral("/dist"));
  EXPECT_EQ(walk.files[0].size, 1);
  EXPECT_FALSE(ProjectFilesStore::walkFolder(dir.filePath("missing")).total);
}

TEST_F(ProjectFilesStoreTest, OnlyRegularFilesAreListed) {
  write("notes.md");
  // What the agent's shell can make in the bound folder: a pipe and a socket.
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.png")).constData(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray socketPath = QFile::encodeName(dir.filePath("agent.sock"));
  ASSERT_LT(socketPath.size(), qsizetype(sizeof address.sun_path));
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(QFile::link(dir.filePath("pipe.png"), dir.filePath("pipe-link.txt")));
  const ProjectFilesStore::Walk walk = ProjectFilesStore::walkFolder(dir.path());
  ::close(sock);
  EXPECT_EQ(rels(walk.files), QStringList{"notes.md"});
  EXPECT_EQ(walk.total, 1);
}

TEST_F(ProjectFilesStoreTest, TheWalkCapsAtFourHundredNewestFirst) {
  for (const int count : {400, 401, 987}) {
    SCOPED_TRACE(count);
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    for (int i = 0; i < count; ++i)
      write(QStringLiteral("d%1/f%2.txt").arg(i % 7).arg(i), 1'700'000'000 + i);
    const ProjectFilesStore::Walk walk = ProjectFilesStore::walkFolder(dir.path());
    EXPECT_EQ(walk.total, count);
    EXPECT_EQ(walk.files.size(), 400);
    EXPECT_EQ(walk.truncated, count > 400);
    EXPECT_EQ(walk.files.first().rel,
              QStringLiteral("d%1/f%2.txt").arg((count - 1) % 7).arg(count - 1));
    EXPECT_TRUE(std::is_sorted(walk.files.begin(), walk.files.end(),
                               [](const auto& a, const auto& b) { return a.mtime > b.mtime; }));
  }
}

TEST_F(ProjectFilesStoreTest, LinksStayInsideTheFolderAndCyclesEnd) {
  QTemporaryDir outside{QDir::homePath() + QStringLiteral("/outside-XXXXXX")};
  QFile secret(outside.filePath("secret.txt"));
  ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
  secret.close();
  write("docs/a.md", 1'700'000'000);
  write("b.md", 1'700'000'000);
  ASSERT_TRUE(QFile::link(outside.path(), dir.filePath("out")));
  ASSERT_TRUE(QFile::link(secret.fileName(), dir.filePath("secret-link.txt")));
  ASSERT_TRUE(QFile::link(dir.path(), dir.filePath("docs/loop")));
  ASSERT_TRUE(QFile::link(dir.filePath("docs"), dir.filePath("docs-alias")));
  ASSERT_TRUE(QFile::link(dir.filePath("b.md"), dir.filePath("b-alias.md")));
  ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("broken.md")));
  QStringList listed = rels(ProjectFilesStore::walkFolder(dir.path()).files);
  listed.sort();
  // "docs" is met once, through itself or its alias, whichever the listing gives first.
  ASSERT_EQ(listed.size(), 3);
  EXPECT_TRUE(listed.contains("b.md"));
  EXPECT_TRUE(listed.contains("b-alias.md"));
  EXPECT_TRUE(listed.contains("docs/a.md") || listed.contains("docs-alias/a.md"));
}

TEST_F(ProjectFilesStoreTest, SummariesAttachAndEmptyOnesDoNotCount) {
  write("a.md", 1'700'000'002);
  write("b.md", 1'700'000'001);
  write("c.md", 1'700'000'000);
  ProjectFilesStore store([](const QString&) {
    return QHash<QString, QString>{{"a.md", "周报"}, {"b.md", ""}};
  });
  store.load(dir.path(), false);
  EXPECT_TRUE(store.isLoading());
  ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
  EXPECT_EQ(rels(store.items()), QStringList({"a.md", "b.md", "c.md"}));
  EXPECT_EQ(store.items()[0].summary, QStringLiteral("周报"));
  EXPECT_FALSE(store.items()[1].summary);
  EXPECT_EQ(store.summarizedCount(), 1);
  EXPECT_EQ(store.total(), 3);
}

TEST_F(ProjectFilesStoreTest, OnlyTheNewestRequestIsAppliedAndRepeatsAreSkipped) {
  write("a.md");
  ProjectFilesStore store;
  store.load(dir.path(), false);
  store.load("", false);
  EXPECT_FALSE(store.isLoading());
  EXPECT_FALSE(store.loadedFolder());
  EXPECT_EQ(store.total(), 0);
  store.load(dir.path(), false);
  ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
  EXPECT_EQ(store.total(), 1);
  write("b.md");
  store.load(dir.path(), false);
  EXPECT_FALSE(store.isLoading()) << "the loaded folder is not walked again";
  store.load(dir.path(), true);
  EXPECT_TRUE(store.isLoading());
  EXPECT_EQ(store.total(), 1) << "a rescan shows the old list meanwhile";
  ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
  EXPECT_EQ(store.total(), 2);
  // The same folder written another way counts as another folder.
  store.load(dir.path() + "/", false);
  EXPECT_TRUE(store.isLoading());
  ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
  // A result dropped by a newer empty request never lands.
  QTemporaryDir empty{QDir::homePath() + QStringLiteral("/empty-XXXXXX")};
  store.load(dir.path(), true);
  store.load("", false);
  store.load(empty.path(), false);
  ASSERT_TRUE(waitUntil([&] { return !store.isLoading(); }));
  EXPECT_EQ(store.total(), 0);
  EXPECT_TRUE(store.items().isEmpty());
}

}  // namespace
