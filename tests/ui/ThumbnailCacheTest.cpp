#include "TestImages.h"
#include "support/FullDisk.h"
#include "ui/ThumbnailCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

QString thumbnailFileName(const ThumbnailCache& cache, const char* address) {
  return QFileInfo(cache.fileURL(QUrl(QString::fromLatin1(address)))).fileName();
}

void writeThumbnailFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

}  // namespace

TEST(ThumbnailCache, NamesFilesByTheHashOfTheWholeAddress) {
  QTemporaryDir folder;
  ThumbnailCache cache(folder.path());
  // FNV-1a 64 of "a" from the offset basis.
  EXPECT_EQ(ThumbnailCache::fnv1aHash(ThumbnailCache::fnv1aOffsetBasis, QStringLiteral("a")),
            0xaf63dc4c8601ec8cULL);
  EXPECT_TRUE(thumbnailFileName(cache, "https://h/thumb").endsWith(QStringLiteral(".bin")));
  const QString withQuery = thumbnailFileName(cache, "https://h/a.png?v=1");
  EXPECT_TRUE(withQuery.endsWith(QStringLiteral(".png")));
  EXPECT_NE(withQuery, thumbnailFileName(cache, "https://h/a.png?v=2"));
  EXPECT_EQ(withQuery, thumbnailFileName(ThumbnailCache(folder.path()), "https://h/a.png?v=1"));
  // An extension no file name should carry is not taken over.
  EXPECT_TRUE(thumbnailFileName(cache, "https://h/a.p%20g").endsWith(QStringLiteral(".bin")));
}

TEST(ThumbnailCache, StoresInMemoryAtOnceAndOnDiskInTheBackground) {
  QTemporaryDir folder;
  ThumbnailCache cache(folder.path());
  const QUrl address(QStringLiteral("https://h/a.png"));
  const QByteArray png = encodedImage(filledImage(4, 4, Qt::red), "png");
  cache.store(QImage::fromData(png), address, png);
  EXPECT_TRUE(cache.memoryImage(ThumbnailCache::key(address)));
  cache.waitForPendingWrites();
  QFile file(cache.fileURL(address));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), png);
  EXPECT_TRUE(cache.readFile(address));
}

TEST(ThumbnailCache, WritesAJpegWhenNoBytesAreGiven) {
  QTemporaryDir folder;
  ThumbnailCache cache(folder.path());
  const QUrl address(QStringLiteral("https://h/b.png"));
  cache.store(filledImage(4, 4, Qt::blue), address);
  cache.waitForPendingWrites();
  QFile file(cache.fileURL(address));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().startsWith("\xff\xd8\xff"));
}

TEST(ThumbnailCache, CorruptFilesAreMisses) {
  QTemporaryDir folder;
  ThumbnailCache cache(folder.path());
  const QUrl address(QStringLiteral("https://h/c.png"));
  writeThumbnailFile(cache.fileURL(address), "garbage");
  EXPECT_FALSE(cache.readFile(address));
  writeThumbnailFile(cache.fileURL(address), {});
  EXPECT_FALSE(cache.readFile(address));
}

TEST(ThumbnailCache, AMissLeavesNoFileBehind) {
  QTemporaryDir folder;
  ThumbnailCache cache(folder.path());
  for (const char* address : {"https://h/missing.png", "https://h/thumb", "file:///etc/hostname"}) {
    EXPECT_FALSE(cache.readFile(QUrl(QString::fromLatin1(address)))) << address;
  }
  EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST(ThumbnailCache, MemoryIsBoundedByImageBytes) {
  QTemporaryDir folder;
  // Room for one 64 × 64 ARGB image (16 KiB), not two.
  ThumbnailCache cache(folder.path(), 20 * 1024);
  cache.insertMemoryImage(QStringLiteral("one"), filledImage(64, 64, Qt::red));
  cache.insertMemoryImage(QStringLiteral("two"), filledImage(64, 64, Qt::green));
  EXPECT_FALSE(cache.memoryImage(QStringLiteral("one")));
  EXPECT_TRUE(cache.memoryImage(QStringLiteral("two")));
  cache.insertMemoryImage(QStringLiteral("huge"), filledImage(128, 128, Qt::blue));
  EXPECT_FALSE(cache.memoryImage(QStringLiteral("huge")));
}

TEST(ThumbnailCache, TrimsTheFolderByLeastRecentUse) {
  QTemporaryDir folder;
  const QByteArray bytes = encodedImage(noiseImage(32, 32), "png");
  ThumbnailCache cache(folder.path(), ThumbnailCache::defaultMemoryLimitBytes, bytes.size() * 2);
  const QUrl oldest(QStringLiteral("https://h/1.png"));
  const QUrl used(QStringLiteral("https://h/2.png"));
  const QUrl newest(QStringLiteral("https://h/3.png"));
  const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-3600);
  for (const QUrl& address : {oldest, used}) {
    writeThumbnailFile(cache.fileURL(address), bytes);
    QFile file(cache.fileURL(address));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(address == oldest ? past.addSecs(-60) : past,
                                 QFileDevice::FileModificationTime));
  }
  // Reading makes the older of the two the more recently used.
  ASSERT_TRUE(cache.readFile(oldest));
  cache.store(QImage::fromData(bytes), newest, bytes);
  cache.waitForPendingWrites();
  EXPECT_TRUE(QFile::exists(cache.fileURL(oldest)));
  EXPECT_FALSE(QFile::exists(cache.fileURL(used)));
  EXPECT_TRUE(QFile::exists(cache.fileURL(newest)));
}

TEST(ThumbnailCache, KeepsWorkingInMemoryWithoutAFolder) {
  QTemporaryDir folder;
  const QString blocked = folder.filePath(QStringLiteral("file"));
  writeThumbnailFile(blocked, "x");
  ThumbnailCache cache(blocked + QStringLiteral("/thumbnails"));
  const QUrl address(QStringLiteral("https://h/d.png"));
  cache.store(filledImage(4, 4, Qt::red), address);
  cache.waitForPendingWrites();
  EXPECT_TRUE(cache.memoryImage(ThumbnailCache::key(address)));
  EXPECT_FALSE(QFile::exists(cache.fileURL(address)));
}

namespace {

class ThumbnailCacheOnAFullDisk : public FullDiskTest {};

TEST_P(ThumbnailCacheOnAFullDisk, AFailedWriteKeepsTheEarlierFileAndTheImageInMemory) {
  ThumbnailCache cache(disk().folder());
  const QUrl address(QStringLiteral("https://h/a.png"));
  const QByteArray earlier = encodedImage(filledImage(4, 4, Qt::red), "png");
  cache.store(QImage::fromData(earlier), address, earlier);
  cache.waitForPendingWrites();

  disk().fill(room());
  const QImage larger = filledImage(64, 64, Qt::blue);
  cache.store(larger, address, encodedImage(larger, "bmp"));
  cache.waitForPendingWrites();
  disk().drain();

  QFile file(cache.fileURL(address));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), earlier);
  EXPECT_EQ(QDir(disk().folder()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QFileInfo(file).fileName()});
  EXPECT_TRUE(cache.memoryImage(ThumbnailCache::key(address)));
}

INSTANTIATE_TEST_SUITE_P(Disks, ThumbnailCacheOnAFullDisk, testing::ValuesIn(FullDisk::cases()),
                         FullDisk::caseName);

}  // namespace
