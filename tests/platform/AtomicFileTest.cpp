// The one writer of whole files: on a full disk the old file stays whole and the caller hears
// why; the modes of new, replaced and linked files.
#include "platform/AtomicFile.h"

#include "support/FullDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

// Named: the helpers below must not meet those of the other files of a unity batch.
namespace atomic_file_test {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

mode_t modeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class AtomicFileOnAFullDisk : public FullDiskTest {};

TEST_P(AtomicFileOnAFullDisk, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  const QString path = disk().folder() + QStringLiteral("/notes.md");
  ASSERT_FALSE(replaceFileAtomically(path, "the old notes\n"));
  const QByteArray larger(3 * int(FullDisk::onePage), 'n');

  disk().fill(room());
  EXPECT_EQ(replaceFileAtomically(path, larger), disk().reason());
  EXPECT_EQ(replaceFileAtomically(path, larger, {.syncToDisk = false}), disk().reason());
  EXPECT_FALSE(writeFileAtomically(path, larger));
  disk().drain();

  EXPECT_EQ(readAll(path), "the old notes\n");
  EXPECT_EQ(QDir(disk().folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.md"})
      << "no temporary file is left";
  ASSERT_FALSE(replaceFileAtomically(path, larger));
  EXPECT_EQ(readAll(path), larger);
}

INSTANTIATE_TEST_SUITE_P(Disks, AtomicFileOnAFullDisk, testing::ValuesIn(FullDisk::cases()),
                         FullDisk::caseName);

class AtomicFileTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }
  QString path(const QString& name) const { return folder.filePath(name); }
  QTemporaryDir folder;
};

TEST_F(AtomicFileTest, NewFilesAreTheOwnersOrMadeAsTheUsersFilesAre) {
  const mode_t mask = ::umask(022);
  ASSERT_FALSE(replaceFileAtomically(path("private"), "x"));
  EXPECT_EQ(modeOf(path("private")), 0600u);
  ASSERT_FALSE(replaceFileAtomically(path("shared"), "x",
                                     {.newFile = AtomicWriteOptions::NewFile::userDefault}));
  EXPECT_EQ(modeOf(path("shared")), 0644u);
  ::umask(077);
  ASSERT_FALSE(replaceFileAtomically(path("narrow"), "x",
                                     {.newFile = AtomicWriteOptions::NewFile::userDefault}));
  EXPECT_EQ(modeOf(path("narrow")), 0600u);
  ::umask(mask);
}

TEST_F(AtomicFileTest, AReplacedFileKeepsItsModeUnlessOneIsGiven) {
  ASSERT_FALSE(replaceFileAtomically(
      path("a"), "1",
      {.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther}));
  EXPECT_EQ(modeOf(path("a")), 0604u);
  ASSERT_FALSE(
      replaceFileAtomically(path("a"), "2", {.newFile = AtomicWriteOptions::NewFile::userDefault}));
  EXPECT_EQ(modeOf(path("a")), 0604u);
  EXPECT_TRUE(
      writeFileAtomically(path("a"), "3", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  EXPECT_EQ(modeOf(path("a")), 0600u);
  EXPECT_EQ(readAll(path("a")), "3");
}

TEST_F(AtomicFileTest, ALinkIsReplacedNotFollowed) {
  ASSERT_FALSE(replaceFileAtomically(path("target"), "target"));
  ASSERT_TRUE(QFile::link(path("target"), path("link")));
  ASSERT_FALSE(replaceFileAtomically(path("link"), "new"));
  EXPECT_EQ(readAll(path("target")), "target");
  EXPECT_FALSE(QFileInfo(path("link")).isSymLink());
  EXPECT_EQ(readAll(path("link")), "new");
}

TEST_F(AtomicFileTest, AMissingFolderIsReportedAndNothingIsMade) {
  EXPECT_EQ(replaceFileAtomically(path("no/such/file"), "x"), qt_error_string(ENOENT));
  EXPECT_EQ(replaceFileAtomically(QString(), "x"), qt_error_string(EINVAL));
  EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// The rename is durable only with the folder's entry on disk: the folder that holds the file is
// flushed once the new file is in place, and not at all for a write that asks for no flush.
TEST_F(AtomicFileTest, TheFolderIsFlushedAfterTheRename) {
  ASSERT_FALSE(replaceFileAtomically(path("kept"), "old"));
  struct stat expected {};
  ASSERT_EQ(::stat(QFile::encodeName(folder.path()).constData(), &expected), 0);
  struct Flush {
    bool sameFolder = false;
    QByteArray fileThen;
  };
  QList<Flush> flushes;
  AtomicWriteOptions options;
  options.syncFolder = [&](int fd) {
    struct stat seen {};
    const bool known = ::fstat(fd, &seen) == 0;
    flushes.append({known && S_ISDIR(seen.st_mode) && seen.st_dev == expected.st_dev &&
                        seen.st_ino == expected.st_ino,
                    readAll(path("kept"))});
    return ::fsync(fd);
  };
  ASSERT_FALSE(replaceFileAtomically(path("kept"), "new", options));
  ASSERT_EQ(flushes.size(), 1);
  EXPECT_TRUE(flushes[0].sameFolder);
  EXPECT_EQ(flushes[0].fileThen, "new") << "flushed before the rename";

  options.syncToDisk = false;
  ASSERT_FALSE(replaceFileAtomically(path("kept"), "newer", options));
  EXPECT_EQ(flushes.size(), 1);
  EXPECT_EQ(readAll(path("kept")), "newer");
}

}  // namespace atomic_file_test
