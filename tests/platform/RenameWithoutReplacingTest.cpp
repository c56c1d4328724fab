// Moves that never replace, on this machine's file system and, through the seam, as on one
// that refuses the exclusive rename (the link-and-remove fallback).
#include "platform/RenameWithoutReplacing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(RenameWithoutReplacing, MovesFilesAndLinksNeverReplacingAndRefusesFoldersWithoutTheFlag) {
  const struct {
    const char* what;
    int refused;  // 0: the file system's own rename
  } cases[] = {{"exclusive rename", 0}, {"EINVAL", EINVAL}, {"ENOSYS", ENOSYS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int folder =
        ::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::optional<RenameWithoutReplacing::RefusedForTesting> refusal;
    if (c.refused) refusal.emplace(c.refused);
    ASSERT_TRUE(write(dir.filePath("a.txt"), "a"));
    ASSERT_TRUE(write(dir.filePath("taken.txt"), "taken"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("box/inner")));
    ASSERT_TRUE(QFile::link(dir.filePath("a.txt"), dir.filePath("link")));

    EXPECT_EQ(RenameWithoutReplacing::move(folder, "a.txt", folder, "box/a.txt"), 0);
    EXPECT_EQ(readAll(dir.filePath("box/a.txt")), "a");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("a.txt")));

    EXPECT_EQ(RenameWithoutReplacing::move(folder, "box/a.txt", folder, "taken.txt"), EEXIST);
    EXPECT_EQ(readAll(dir.filePath("box/a.txt")), "a");
    EXPECT_EQ(readAll(dir.filePath("taken.txt")), "taken");

    // A link moves as the link, not as what it points to.
    EXPECT_EQ(RenameWithoutReplacing::move(folder, "link", folder, "moved-link"), 0);
    EXPECT_EQ(QFileInfo(dir.filePath("moved-link")).symLinkTarget(), dir.filePath("a.txt"));
    EXPECT_FALSE(QFileInfo(dir.filePath("link")).isSymLink());

    // A folder into itself stays the system's refusal with the flag missing or not.
    EXPECT_EQ(RenameWithoutReplacing::move(folder, "box", folder, "box/inner/box"), EINVAL);
    const int folderMove = RenameWithoutReplacing::move(folder, "box", folder, "moved-box");
    if (c.refused) {
      EXPECT_EQ(folderMove, RenameWithoutReplacing::folderRefused);
      EXPECT_EQ(RenameWithoutReplacing::describe(folderMove),
                "这个文件系统不支持不覆盖目标的重命名，文件夹无法移动");
      EXPECT_TRUE(QFileInfo::exists(dir.filePath("box/a.txt")));
    } else {
      EXPECT_EQ(folderMove, 0);
      EXPECT_TRUE(QFileInfo::exists(dir.filePath("moved-box/a.txt")));
    }
    EXPECT_EQ(RenameWithoutReplacing::move(AT_FDCWD, QFile::encodeName(dir.filePath("gone")),
                                           AT_FDCWD, QFile::encodeName(dir.filePath("x"))),
              ENOENT);
    ::close(folder);
  }
}

}  // namespace
