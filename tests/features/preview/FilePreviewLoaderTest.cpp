#include "features/preview/FilePreviewLoader.h"
#include "features/preview/QuickLookRefresh.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace {

QString writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

QByteArray lines(qint64 size, char fill = 'a') {
  QByteArray bytes(size, fill);
  for (qint64 at = 99; at < size; at += 100) bytes[at] = '\n';
  return bytes;
}

bool settled(const FilePreviewLoader& loader) {
  return waitUntil([&] { return !loader.isLoading(); });
}
// Every look and read the loader handed to the shared pool has ended and been answered.
bool poolDone() {
  if (!QThreadPool::globalInstance()->waitForDone(20000)) return false;
  QCoreApplication::sendPostedEvents();
  return true;
}

TEST(FilePreviewLoaderTest, ReadsWholeOrHeadAndDecodesStrictly) {
  QTemporaryDir folder;
  const QByteArray gbk =
      QStringEncoder("GB18030").encode(QStringLiteral("这是中文日志，编码是国标。\n"));
  QByteArray cutHead = lines(FilePreviewLoader::headSize - 1);
  cutHead.chop(2);
  cutHead += "\xE4\xB8\xAD\xE6\x96\x87";  // "中文", the head cuts into the second character
  cutHead += lines(FilePreviewLoader::wholeReadLimit);
  QByteArray noBreak(FilePreviewLoader::wholeReadLimit + 1, 'x');
  noBreak[10] = '\n';
  const struct {
    const char* what;
    QByteArray bytes;
    qint64 rawSize;  // -1: not looked at
    bool truncated;
    std::optional<QString> failure;
    QString startsWith;
  } cases[] = {
      {"exactly the whole-read limit",
       lines(FilePreviewLoader::wholeReadLimit),
       1'048'576,
       false,
       {},
       "aaa"},
      {"one byte over: the head, cut at its last line break",
       lines(FilePreviewLoader::wholeReadLimit + 1),
       262'100,
       true,
       {},
       "aaa"},
      {"no line break near the head's end keeps it whole", noBreak, 262'144, true, {}, "xxx"},
      {"a character cut by the head loses its bytes", cutHead, -1, true, {}, "aaa"},
      {"GB 18030 text", gbk, -1, false, {}, "这是中文日志"},
      {"invalid UTF-8 at the end is dropped", QByteArray("hello\xE4\xB8"), 5, false, {}, "hello"},
      {"empty file", {}, 0, false, {}, ""},
      {"bytes neither encoding reads", QByteArray("\xFF\xFE\xFF\x80\xFF\xFF\x81\xFF\xFF", 9), 0,
       false, QStringLiteral("这个文件不是文本编码，读不出正文"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = writeFile(folder.filePath(QString::fromUtf8(c.what)), c.bytes);
    FilePreviewLoader loader;
    loader.load(path);
    ASSERT_TRUE(settled(loader));
    EXPECT_EQ(loader.failure(), c.failure);
    EXPECT_EQ(loader.truncated(), c.truncated);
    EXPECT_EQ(loader.byteSize(), c.bytes.size());
    EXPECT_TRUE(loader.mtime().has_value());
    EXPECT_TRUE(c.startsWith.isEmpty() || loader.raw().startsWith(c.startsWith))
        << loader.raw().left(20).toStdString();
    EXPECT_FALSE(loader.raw().contains(QChar::ReplacementCharacter));
    if (c.rawSize >= 0) EXPECT_EQ(loader.raw().toUtf8().size(), c.rawSize);
  }
  // The GB 18030 file decodes whole; a cut character never shows as a replacement.
  FilePreviewLoader chinese;
  chinese.load(folder.filePath("GB 18030 text"));
  ASSERT_TRUE(settled(chinese));
  EXPECT_EQ(chinese.raw(), QStringLiteral("这是中文日志，编码是国标。\n"));
}

TEST(FilePreviewLoaderTest, FailuresKeepTheAttributesAndPathsAreNotRetriedUnforced) {
  QTemporaryDir folder;
  FilePreviewLoader loader;
  loader.load({});
  EXPECT_FALSE(loader.isLoading());
  EXPECT_EQ(loader.generation(), 0);

  const QString missing = folder.filePath("gone.txt");
  loader.load(missing);
  ASSERT_TRUE(settled(loader));
  EXPECT_EQ(loader.failure(), QStringLiteral("文件已被移动或删除"));
  EXPECT_EQ(loader.byteSize(), 0);
  EXPECT_FALSE(loader.mtime().has_value());
  loader.load(missing);
  EXPECT_EQ(loader.generation(), 1);

  // Deleted stays quiet; put back, the file reloads.
  loader.reloadIfChanged(missing);
  ASSERT_TRUE(poolDone());
  EXPECT_EQ(loader.generation(), 1);
  writeFile(missing, "back again\n");
  loader.reloadIfChanged(missing);
  ASSERT_TRUE(waitUntil([&] { return loader.raw() == QStringLiteral("back again\n"); }));

  FilePreviewLoader folderLoader;
  folderLoader.load(folder.path());
  ASSERT_TRUE(settled(folderLoader));
  EXPECT_EQ(folderLoader.failure(), QStringLiteral("读取失败：没有权限或文件已损坏"));
}

TEST(FilePreviewLoaderTest, PipesAndDevicesEndAsFailuresWithoutWaiting) {
  QTemporaryDir folder;
  const QString pipe = folder.filePath("pipe.txt");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(pipe, folder.filePath("pipe-link.md")));
  const QString notAFile = QStringLiteral("这不是普通文件（管道、设备或链接），不能预览");
  const struct {
    const char* what;
    QString path;
    std::optional<QString> folder;
  } cases[] = {
      // Opened for reading without a writer, a pipe waits for ever.
      {"a pipe with no writer", pipe, std::nullopt},
      {"a pipe inside the bound folder", pipe, folder.path()},
      {"a link to a pipe", folder.filePath("pipe-link.md"), std::nullopt},
      {"a link to a pipe inside the bound folder", folder.filePath("pipe-link.md"), folder.path()},
      // Its size is 0, so a whole read never ends.
      {"a character device", QStringLiteral("/dev/zero"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FilePreviewLoader loader;
    loader.setFolderSource([&c] { return c.folder; });
    loader.load(c.path);
    ASSERT_TRUE(settled(loader));
    EXPECT_EQ(loader.failure(), notAFile);
    EXPECT_TRUE(loader.raw().isEmpty());
  }
}

TEST(FilePreviewLoaderTest, AFileSwappedForALinkOutOfTheFolderIsNotReadAgain) {
  QTemporaryDir home;
  const QString work = home.filePath("work");
  ASSERT_TRUE(QDir().mkpath(work));
  const QString secret = writeFile(home.filePath("secret.txt"), "TOP-SECRET-OUTSIDE\n");
  const struct utimbuf old { time_t(1'600'000'000), time_t(1'600'000'000) };
  ASSERT_EQ(::utime(QFile::encodeName(secret).constData(), &old), 0);
  const QString notes = writeFile(work + QStringLiteral("/notes.txt"), "harmless\n");

  FilePreviewLoader loader;
  loader.setFolderSource([&work] { return std::optional<QString>(work); });
  loader.load(notes);
  ASSERT_TRUE(settled(loader));
  EXPECT_EQ(loader.raw(), QStringLiteral("harmless\n"));

  ASSERT_TRUE(QFile::remove(notes));
  ASSERT_TRUE(QFile::link(secret, notes));
  loader.reloadIfChanged(notes);
  ASSERT_TRUE(waitUntil([&] { return loader.failure().has_value() && !loader.isLoading(); }));
  EXPECT_EQ(loader.failure(), QStringLiteral("文件不在当前工作目录里，不能预览"));
  EXPECT_TRUE(loader.raw().isEmpty());

  // A link anywhere in the path is refused when the read opens, even one the folder check,
  // made just before, saw as a plain folder.
  loader.load(notes, true);
  ASSERT_TRUE(settled(loader));
  EXPECT_FALSE(loader.raw().contains(QStringLiteral("SECRET")));

  // Without an open folder nothing is read.
  FilePreviewLoader unbound;
  unbound.setFolderSource([] { return std::optional<QString>(QString()); });
  unbound.load(secret);
  ASSERT_TRUE(settled(unbound));
  EXPECT_EQ(unbound.failure(), QStringLiteral("文件不在当前工作目录里，不能预览"));
}

TEST(FilePreviewLoaderTest, OnlyTheNewestLoadIsApplied) {
  QTemporaryDir folder;
  const QString big = writeFile(folder.filePath("a.log"), lines(40'000'000));
  const QString small = writeFile(folder.filePath("b.txt"), "second\n");
  FilePreviewLoader loader;
  loader.load(big);
  loader.load(small);
  EXPECT_EQ(loader.generation(), 2);
  ASSERT_TRUE(settled(loader));
  ASSERT_TRUE(poolDone());  // the first read's late answer too
  EXPECT_EQ(loader.raw(), QStringLiteral("second\n"));
  EXPECT_FALSE(loader.truncated());
}

TEST(QuickLookRefreshTest, StampsChangeWithTheFile) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("report.txt"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("12345");
  file.close();
  const auto first = QuickLookRefresh::stamp(path);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size, 5);
  EXPECT_EQ(QuickLookRefresh::stamp(path), first);

  // Rewritten with the same size and a new modification time.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("54321");
  file.flush();
  file.setFileTime(first->mtime.addSecs(60), QFileDevice::FileModificationTime);
  file.close();
  const auto second = QuickLookRefresh::stamp(path);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->size, 5);
  EXPECT_NE(second, first);

  QFile::remove(path);
  EXPECT_EQ(QuickLookRefresh::stamp(path), std::nullopt);
  // An absent stamp differs from a present one; two absent ones are equal.
  EXPECT_NE(QuickLookRefresh::stamp(path), first);
  EXPECT_EQ(QuickLookRefresh::stamp(path), QuickLookRefresh::stamp(folder.filePath("none")));
}

}  // namespace
