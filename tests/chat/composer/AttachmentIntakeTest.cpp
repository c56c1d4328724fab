#include "chat/composer/AttachmentIntake.h"
#include "chat/composer/ComposerModel.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using AttachmentIntake::FileRead;

const QString kVideoLimit = QStringLiteral("单个视频不超过 200MB、10 分钟");

// A file of `size` bytes that takes no disk space.
QString sparseFile(const QDir& dir, const QString& name, qint64 size) {
  QFile file(dir.filePath(name));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  EXPECT_TRUE(file.resize(size));
  return file.fileName();
}

TEST(AttachmentIntake, FilesAreTypedByTheirExtension) {
  const struct {
    const char* path;
    const char* mimeType;
  } cases[] = {
      {"/a/clip.MOV", "video/quicktime"},
      {"/a/x.mkv", "video/x-matroska"},
      {"/a/photo.JPG", "image/jpeg"},
      {"/a/s.webp", "image/webp"},
      {"/a/p.heic", "application/octet-stream"},
      {"/a/notes.md", "text/plain"},
      {"/a/t.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"/a/noext", "application/octet-stream"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AttachmentIntake::mimeTypeForFile(c.path), QString(c.mimeType)) << c.path;
}

TEST(AttachmentIntake, VideoFilesAreMeasuredAgainstTheLimit) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QDir folder(dir.path());
  const struct {
    QString path;
    std::optional<QString> message;
  } cases[] = {
      {sparseFile(folder, "big.MOV", 300'000'000),
       "视频「big.MOV」有 287MB，太大了：" + kVideoLimit + "，请压缩或剪短后再发。"},
      {sparseFile(folder, "edge.mp4", 209'715'200), std::nullopt},
      {sparseFile(folder, "over.mp4", 209'715'201),
       "视频「over.mp4」有 201MB，太大了：" + kVideoLimit + "，请压缩或剪短后再发。"},
      {sparseFile(folder, "any.flv", 300'000'000), std::nullopt},
      {folder.filePath("missing.mp4"), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AttachmentIntake::checkVideoFile(c.path), c.message) << c.path.toStdString();
}

TEST(AttachmentIntake, OnlyRegularFilesAreReadAndNeverBeyondTheCap) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QDir folder(dir.path());
  QFile small(folder.filePath("small.txt"));
  ASSERT_TRUE(small.open(QIODevice::WriteOnly));
  small.write("hello");
  small.close();
  ASSERT_TRUE(QFile::link(small.fileName(), folder.filePath("link.txt")));
  ASSERT_TRUE(folder.mkdir("sub"));
  const QByteArray fifo = folder.filePath("pipe").toLocal8Bit();
  ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
  const QString large = sparseFile(folder, "large.bin", 3 * 1024 * 1024 + 1);

  const struct {
    QString path;
    FileRead::Kind kind;
    QByteArray bytes;
    QString message;
  } cases[] = {
      {small.fileName(), FileRead::Kind::read, "hello", {}},
      {folder.filePath("link.txt"), FileRead::Kind::read, "hello", {}},
      {folder.filePath("sub"), FileRead::Kind::unreadable, {}, {}},
      {QString::fromLocal8Bit(fifo), FileRead::Kind::unreadable, {}, {}},
      {folder.filePath("missing"), FileRead::Kind::unreadable, {}, {}},
      {large,
       FileRead::Kind::tooLarge,
       {},
       "文件「large.bin」有 4MB，太大了：单个附件不超过 200MB，没有附加。"},
  };
  for (const auto& c : cases) {
    const FileRead read = AttachmentIntake::readAttachmentFile(c.path, 3 * 1024 * 1024);
    EXPECT_EQ(read.kind, c.kind) << c.path.toStdString();
    EXPECT_EQ(read.bytes, c.bytes) << c.path.toStdString();
    EXPECT_EQ(read.message, c.message) << c.path.toStdString();
  }
}

TEST(AttachmentIntake, MentionedFilesAreReadUpToTheirLimitAsUtf8) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(QDir(dir.path()).filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  EXPECT_EQ(ComposerModel::mentionedFileContent(write("at.txt", QByteArray(50'000, 'a'))),
            QString(50'000, QLatin1Char('a')));
  EXPECT_EQ(ComposerModel::mentionedFileContent(write("over.txt", QByteArray(50'001, 'a'))),
            std::nullopt);
  EXPECT_EQ(ComposerModel::mentionedFileContent(write("bad.txt", QByteArray("\xff\xfe\xfd"))),
            std::nullopt);
  EXPECT_EQ(ComposerModel::mentionedFileContent(write("zh.md", QStringLiteral("周报").toUtf8())),
            QStringLiteral("周报"));
}

TEST(AttachmentIntake, ImagesBecomePng) {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  const std::optional<QByteArray> png = AttachmentIntake::pngData(image);
  ASSERT_TRUE(png);
  EXPECT_TRUE(png->startsWith("\x89PNG"));
  EXPECT_EQ(QImage::fromData(*png).size(), QSize(4, 3));
  EXPECT_EQ(AttachmentIntake::pngData(QImage()), std::nullopt);
}

}  // namespace
