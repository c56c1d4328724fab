#include "sidebar/FolderPreview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class FolderPreviewTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(root.isValid()); }

  QString path(const QString& relative) const { return root.filePath(relative); }
  void file(const QString& relative) {
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    QFile f(path(relative));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  void folder(const QString& relative) { QDir().mkpath(path(relative)); }

  QTemporaryDir root{QDir::homePath() + QStringLiteral("/root-XXXXXX")};
};

TEST_F(FolderPreviewTest, EmptyFolderAndMissingFolder) {
  folder("empty");
  EXPECT_EQ(FolderPreview::scan(path("empty")), FolderPreview{});
  EXPECT_EQ(FolderPreview::scan(path("missing")), FolderPreview{});
  EXPECT_EQ(FolderPreview::scan(path("empty")).summaryText(),
            "空文件夹——Pelko生成的文件会放进这里。");
}

TEST_F(FolderPreviewTest, WalksSortedOneLevelDeepSkippingHiddenAndBuildFolders) {
  file("top/b.txt");
  file("top/a/x.txt");
  file("top/a/deeper/never.txt");
  file("top/node_modules/dep.js");
  file("top/.git/HEAD");
  file("top/.hidden");
  file("top/Zed.md");
  const FolderPreview preview = FolderPreview::scan(path("top"));
  EXPECT_EQ(preview.total, 3);
  EXPECT_EQ(preview.dirCount, 2) << "a and node_modules; .git is hidden";
  EXPECT_FALSE(preview.truncated);
  EXPECT_EQ(preview.samples, (QStringList{"Zed.md", "x.txt", "b.txt"})) << "capitals sort first";
  EXPECT_EQ(preview.summaryText(), "3 个文件 · 2 个子文件夹");
  EXPECT_EQ(preview.samplesText(), "Zed.md · x.txt · b.txt");
}

TEST_F(FolderPreviewTest, StopsAtFiveHundredFiles) {
  folder("many");
  for (int i = 0; i < 600; ++i)
    file(QStringLiteral("many/f%1.txt").arg(i, 4, 10, QLatin1Char('0')));
  folder("many/zz-after");
  const FolderPreview preview = FolderPreview::scan(path("many"));
  EXPECT_EQ(preview.total, 500);
  EXPECT_TRUE(preview.truncated);
  EXPECT_EQ(preview.dirCount, 0) << "folders sorting after the 500th file are not reached";
  EXPECT_EQ(preview.summaryText(), "500+ 个文件");
}

TEST_F(FolderPreviewTest, LinksLeadingOutOfTheFolderAndSpecialFilesAreNotCounted) {
  file("outside/secret1.txt");
  file("outside/secret2.txt");
  file("picked/real.txt");
  folder("picked/inner");
  file("picked/inner/in.txt");
  ASSERT_TRUE(QFile::link(path("outside"), path("picked/escape")));
  ASSERT_TRUE(QFile::link(path("outside/secret1.txt"), path("picked/escape-file.txt")));
  ASSERT_TRUE(QFile::link(path("picked/real.txt"), path("picked/alias.txt")));
  ASSERT_TRUE(QFile::link(path("picked/nowhere"), path("picked/broken")));
  ASSERT_EQ(mkfifo(path("picked/pipe").toLocal8Bit().constData(), 0600), 0);
  const FolderPreview preview = FolderPreview::scan(path("picked"));
  EXPECT_EQ(preview.total, 3) << "alias.txt, in.txt and real.txt";
  EXPECT_EQ(preview.dirCount, 1);
  EXPECT_EQ(preview.samples, (QStringList{"alias.txt", "in.txt", "real.txt"}));
}

TEST_F(FolderPreviewTest, UnreadableSubfolderAddsNothing) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  file("locked/inner/x.txt");
  file("locked/y.txt");
  ASSERT_TRUE(QFile::setPermissions(path("locked/inner"), QFileDevice::Permissions()));
  const FolderPreview preview = FolderPreview::scan(path("locked"));
  QFile::setPermissions(path("locked/inner"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(preview.total, 1);
  EXPECT_EQ(preview.dirCount, 1);
}

}  // namespace
