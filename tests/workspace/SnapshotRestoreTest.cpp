// Undoing a turn's file changes from a cloned snapshot: every kind of change, a failure that
// keeps the snapshot for another try, and links that a restore must never write through.
#include "workspace/projects/ProjectSnapshotService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SnapshotRestoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    QDir(root.path()).mkpath(QStringLiteral("project/sub"));
    QDir(root.path()).mkpath(QStringLiteral("snapshot/sub"));
    QDir(root.path()).mkpath(QStringLiteral("outside"));
    handle.id = QStringLiteral("0123456789");
    handle.folderPath = path(QStringLiteral("project"));
    handle.snapshotDir = path(QStringLiteral("snapshot"));
    handle.cloned = true;
  }

  QString path(const QString& relative) const { return QDir(root.path()).filePath(relative); }
  void write(const QString& relative, const QByteArray& bytes) const {
    QFile file(path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray read(const QString& relative) const {
    QFile file(path(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  static ProjectFileChange change(const QString& relPath, ProjectFileChange::Kind kind) {
    return {relPath, relPath, kind};
  }

  QTemporaryDir root;
  ProjectSnapshotHandle handle;
  ProjectSnapshotService snapshots{root.path() + QStringLiteral("/base")};
};

TEST_F(SnapshotRestoreTest, PutsEveryKindOfChangeBackAndDropsTheSnapshot) {
  write(QStringLiteral("project/new.txt"), "agent made me");
  write(QStringLiteral("project/sub/edit.md"), "after");
  write(QStringLiteral("snapshot/sub/edit.md"), "before");
  write(QStringLiteral("snapshot/gone.xlsx"), "sheet");
  const QList<ProjectFileChange> changes = {
      change(QStringLiteral("new.txt"), ProjectFileChange::Kind::added),
      change(QStringLiteral("sub/edit.md"), ProjectFileChange::Kind::modified),
      change(QStringLiteral("gone.xlsx"), ProjectFileChange::Kind::deleted)};
  EXPECT_TRUE(snapshots.restore(handle, changes));
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("project/new.txt"))));
  EXPECT_EQ(read(QStringLiteral("project/sub/edit.md")), "before");
  EXPECT_EQ(read(QStringLiteral("project/gone.xlsx")), "sheet");
  EXPECT_FALSE(QDir(handle.snapshotDir).exists());
}

TEST_F(SnapshotRestoreTest, AFailedChangeKeepsTheSnapshotSoTheUndoCanBeTriedAgain) {
  write(QStringLiteral("project/a.md"), "after");
  write(QStringLiteral("snapshot/a.md"), "before");
  const QList<ProjectFileChange> changes = {
      change(QStringLiteral("../outside/x"), ProjectFileChange::Kind::added),
      change(QStringLiteral("missing.md"), ProjectFileChange::Kind::modified),
      change(QStringLiteral("a.md"), ProjectFileChange::Kind::modified)};
  EXPECT_FALSE(snapshots.restore(handle, changes));
  EXPECT_EQ(read(QStringLiteral("project/a.md")), "before") << "the other changes still run";
  EXPECT_TRUE(QFile::exists(path(QStringLiteral("snapshot/a.md"))));

  ProjectSnapshotHandle listOnly = handle;
  listOnly.cloned = false;
  EXPECT_FALSE(snapshots.restore(
      listOnly, {change(QStringLiteral("a.md"), ProjectFileChange::Kind::modified)}));
}

TEST_F(SnapshotRestoreTest, NeverWritesThroughALink) {
  write(QStringLiteral("outside/secret.txt"), "keep me");
  write(QStringLiteral("snapshot/sub/f.txt"), "snap");
  write(QStringLiteral("snapshot/link.txt"), "snap");
  // A folder on the way that became a link to somewhere else: the change fails, nothing there.
  QDir(path(QStringLiteral("project"))).rename(QStringLiteral("sub"), QStringLiteral("sub-old"));
  ASSERT_TRUE(QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("project/sub"))));
  EXPECT_FALSE(ProjectSnapshotService::restoreChange(
      handle, change(QStringLiteral("sub/f.txt"), ProjectFileChange::Kind::deleted)));
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("outside/f.txt"))));

  // A file that became a link: the link is replaced by the file, its target is untouched.
  ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/secret.txt")),
                          path(QStringLiteral("project/link.txt"))));
  EXPECT_TRUE(ProjectSnapshotService::restoreChange(
      handle, change(QStringLiteral("link.txt"), ProjectFileChange::Kind::modified)));
  EXPECT_EQ(read(QStringLiteral("outside/secret.txt")), "keep me");
  EXPECT_FALSE(QFileInfo(path(QStringLiteral("project/link.txt"))).isSymLink());
  EXPECT_EQ(read(QStringLiteral("project/link.txt")), "snap");

  // A link in the snapshot is not read through either.
  ASSERT_TRUE(QFile::remove(path(QStringLiteral("snapshot/link.txt"))));
  ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/secret.txt")),
                          path(QStringLiteral("snapshot/link.txt"))));
  EXPECT_FALSE(ProjectSnapshotService::restoreChange(
      handle, change(QStringLiteral("link.txt"), ProjectFileChange::Kind::modified)));
  EXPECT_EQ(read(QStringLiteral("project/link.txt")), "snap");
}

}  // namespace
