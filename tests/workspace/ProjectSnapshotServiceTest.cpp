// Project snapshots of real folders: what the scan records and skips, the change list and its
// order, undo byte for byte, manifest-only snapshots, and the clean-up of old snapshots.
#include "support/LogCapture.h"
#include "workspace/projects/ProjectSnapshotService.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

bool logged(const LogCapture& logs, const QString& text) {
  for (const QString& message : logs.messages())
    if (message.contains(text)) return true;
  return false;
}

class ProjectSnapshotServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    QDir(root.path()).mkpath(QStringLiteral("project"));
  }
  QString project() const { return root.filePath(QStringLiteral("project")); }
  QString at(const QString& rel) const { return project() + u'/' + rel; }
  void write(const QString& rel, const QByteArray& bytes) const {
    QDir().mkpath(QFileInfo(at(rel)).path());
    QFile file(at(rel));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray read(const QString& rel) const {
    QFile file(at(rel));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  void shiftTime(const QString& rel, double seconds) const {
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(at(rel)).constData(), &info), 0);
    const qint64 ns =
        qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec + qint64(seconds * 1e9);
    const struct timespec times[2] = {info.st_atim,
                                      {time_t(ns / 1000000000), long(ns % 1000000000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(at(rel)).constData(), times, 0), 0);
  }
  // Every file of the folder with its bytes, hidden ones included.
  QMap<QString, QByteArray> contents() const {
    QMap<QString, QByteArray> all;
    QDirIterator it(project(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QFile file(path);
      if (file.open(QIODevice::ReadOnly))
        all.insert(path.mid(project().size() + 1), file.readAll());
    }
    return all;
  }
  static QStringList describe(const QList<ProjectFileChange>& changes) {
    QStringList out;
    for (const ProjectFileChange& change : changes) {
      const char* kind = change.kind == ProjectFileChange::Kind::added      ? "added"
                         : change.kind == ProjectFileChange::Kind::modified ? "modified"
                                                                            : "deleted";
      out.append(QString::fromLatin1(kind) + u' ' + change.relPath);
    }
    return out;
  }

  QTemporaryDir root;
  ProjectSnapshotService service{root.filePath(QStringLiteral("base"))};
};

TEST_F(ProjectSnapshotServiceTest, ATurnsChangesAreListedInOrderAndUndoneByteForByte) {
  write(QStringLiteral("a.txt"), "alpha");
  write(QStringLiteral("b.txt"), "bravo");
  write(QStringLiteral("z.md"), "zulu");
  write(QStringLiteral("docs/c.txt"), "charlie");
  write(QStringLiteral(".velto/memory.md"), "notes");
  const QMap<QString, QByteArray> before = contents();
  const std::optional<ProjectSnapshotHandle> handle = service.takeSnapshot(project());
  ASSERT_TRUE(handle.has_value());
  ASSERT_TRUE(handle->cloned);
  EXPECT_EQ(handle->id.size(), 36);
  EXPECT_EQ(handle->id, handle->id.toUpper());
  EXPECT_EQ(handle->manifest.keys(), QStringList({"a.txt", "b.txt", "docs/c.txt", "z.md"}));

  write(QStringLiteral("new.txt"), "agent made me");
  write(QStringLiteral("z.md"), "zulu, longer");
  write(QStringLiteral("a.txt"), "ALPHA!");
  QFile::remove(at(QStringLiteral("b.txt")));
  const QList<ProjectFileChange> changes = ProjectSnapshotService::changes(*handle);
  EXPECT_EQ(describe(changes),
            QStringList({"modified a.txt", "modified z.md", "added new.txt", "deleted b.txt"}));
  EXPECT_TRUE(service.restore(*handle, changes));
  EXPECT_EQ(contents(), before);
  EXPECT_FALSE(QDir(handle->snapshotDir).exists());
}

TEST_F(ProjectSnapshotServiceTest, TheScanSkipsBuildFoldersHiddenEntriesDeepFoldersAndLinks) {
  write(QStringLiteral(".git/HEAD"), "ref");
  write(QStringLiteral("node_modules/x/index.js"), "js");
  write(QStringLiteral(".draft.md"), "hidden");
  write(QStringLiteral("a/b/c/d/x.txt"), "deep enough");
  write(QStringLiteral("a/b/c/d/e/y.txt"), "too deep");
  QDir(root.path()).mkpath(QStringLiteral("outside"));
  QFile outsideFile(root.filePath(QStringLiteral("outside/secret.txt")));
  ASSERT_TRUE(outsideFile.open(QIODevice::WriteOnly));
  outsideFile.write("s");
  outsideFile.close();
  ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("outside")), at(QStringLiteral("linked"))));
  ASSERT_TRUE(QFile::link(project(), at(QStringLiteral("loop"))));
  const ProjectSnapshotService::Scan scan = ProjectSnapshotService::scanFolder(project());
  EXPECT_EQ(scan.manifest.keys(), QStringList({"a/b/c/d/x.txt"}));
  EXPECT_FALSE(scan.overflow);

  // The clone holds only the recorded files.
  const std::optional<ProjectSnapshotHandle> handle = service.takeSnapshot(project());
  ASSERT_TRUE(handle && handle->cloned);
  EXPECT_TRUE(QFile::exists(handle->snapshotDir + QStringLiteral("/a/b/c/d/x.txt")));
  EXPECT_FALSE(QFile::exists(handle->snapshotDir + QStringLiteral("/node_modules/x/index.js")));
  EXPECT_FALSE(QFile::exists(handle->snapshotDir + QStringLiteral("/linked/secret.txt")));
  write(QStringLiteral("a/b/c/d/e/y.txt"), "changed deep down");
  EXPECT_TRUE(ProjectSnapshotService::changes(*handle).isEmpty());
  ProjectSnapshotService::discard(*handle);
}

TEST_F(ProjectSnapshotServiceTest, TimesWithinHalfASecondCountAsUnchanged) {
  write(QStringLiteral("a.txt"), "same");
  write(QStringLiteral("b.txt"), "same");
  const std::optional<ProjectSnapshotHandle> handle = service.takeSnapshot(project());
  ASSERT_TRUE(handle);
  shiftTime(QStringLiteral("a.txt"), 0.4);
  shiftTime(QStringLiteral("b.txt"), -0.6);
  EXPECT_EQ(describe(ProjectSnapshotService::changes(*handle)), QStringList({"modified b.txt"}));
  ProjectSnapshotService::discard(*handle);
}

TEST_F(ProjectSnapshotServiceTest, TooManyFilesGiveAManifestOnlySnapshotThatCannotUndo) {
  LogCapture logs(QStringLiteral("Snapshot"));
  for (int i = 0; i < 5100; ++i) write(QStringLiteral("f/%1.txt").arg(i), "x");
  const std::optional<ProjectSnapshotHandle> handle = service.takeSnapshot(project());
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->manifest.size(), 5000);
  EXPECT_FALSE(handle->cloned);
  EXPECT_FALSE(QDir(handle->snapshotDir).exists());
  QFile::remove(at(QStringLiteral("f/1.txt")));
  EXPECT_FALSE(service.restore(*handle, ProjectSnapshotService::changes(*handle)));
  EXPECT_TRUE(logged(logs, QStringLiteral("takeSnapshot manifest-only (overflow=true")));
}

TEST_F(ProjectSnapshotServiceTest, NoFolderNoSnapshotAndOrphansAreRemovedAtStart) {
  LogCapture logs(QStringLiteral("Snapshot"));
  write(QStringLiteral("file.txt"), "x");
  EXPECT_FALSE(service.takeSnapshot(at(QStringLiteral("file.txt"))).has_value());
  EXPECT_FALSE(service.takeSnapshot(at(QStringLiteral("nothing"))).has_value());
  EXPECT_TRUE(logged(logs, QStringLiteral("takeSnapshot skip: not a dir ")));

  const std::optional<ProjectSnapshotHandle> left = service.takeSnapshot(project());
  ASSERT_TRUE(left && left->cloned);
  service.removeOrphans();
  EXPECT_FALSE(QDir(left->snapshotDir).exists());
  EXPECT_TRUE(logged(logs, QStringLiteral("🧹 启动清理孤儿快照 1 个")));
}

TEST_F(ProjectSnapshotServiceTest, AMissingCopyOrAnEscapingPathFailsAndKeepsTheSnapshot) {
  write(QStringLiteral("a.txt"), "alpha");
  write(QStringLiteral("b.txt"), "bravo");
  std::optional<ProjectSnapshotHandle> handle = service.takeSnapshot(project());
  ASSERT_TRUE(handle && handle->cloned);
  write(QStringLiteral("a.txt"), "changed");
  write(QStringLiteral("b.txt"), "changed too");
  QFile::remove(handle->snapshotDir + QStringLiteral("/b.txt"));
  const QList<ProjectFileChange> changes = {
      {QStringLiteral("1"), QStringLiteral("../escape.txt"), ProjectFileChange::Kind::added},
      {QStringLiteral("2"), QStringLiteral("b.txt"), ProjectFileChange::Kind::modified},
      {QStringLiteral("3"), QStringLiteral("a.txt"), ProjectFileChange::Kind::modified}};
  EXPECT_FALSE(service.restore(*handle, changes));
  EXPECT_EQ(read(QStringLiteral("a.txt")), "alpha");
  EXPECT_EQ(read(QStringLiteral("b.txt")), "changed too");
  EXPECT_TRUE(QDir(handle->snapshotDir).exists());

  EXPECT_EQ(ProjectSnapshotService::resolveInside(QStringLiteral("/p"), QStringLiteral("a/b")),
            QStringLiteral("/p/a/b"));
  EXPECT_FALSE(ProjectSnapshotService::resolveInside(QStringLiteral("/p"), QStringLiteral("../x")));
  EXPECT_FALSE(ProjectSnapshotService::resolveInside(QStringLiteral("/p"), QStringLiteral(".")));
  ProjectSnapshotService::discard(*handle);
}

}  // namespace
