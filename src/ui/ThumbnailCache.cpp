#include "ui/ThumbnailCache.h"

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QUrl>

#include <algorithm>

namespace {

bool isPlainThumbnailExtension(const QString& extension) {
  return std::all_of(extension.begin(), extension.end(),
                     [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); });
}

}  // namespace

ThumbnailCache::ThumbnailCache(const QString& directory, qsizetype memoryLimitBytes,
                               qint64 diskLimitBytes)
    : directory_(directory), diskLimitBytes_(diskLimitBytes), memory_(memoryLimitBytes) {
  QDir().mkpath(directory_);
}

ThumbnailCache::~ThumbnailCache() {
  writers_.waitForDone();
}

ThumbnailCache& ThumbnailCache::shared() {
  static ThumbnailCache* cache =
      new ThumbnailCache(Paths::cacheDirectory() + QStringLiteral("/CorvanaClient/thumbnails"));
  return *cache;
}

QString ThumbnailCache::key(const QUrl& address) {
  return address.toString(QUrl::FullyEncoded);
}

std::optional<QImage> ThumbnailCache::memoryImage(const QString& key) const {
  QMutexLocker lock(&memoryMutex_);
  if (const QImage* image = memory_.object(key)) return *image;
  return std::nullopt;
}

void ThumbnailCache::insertMemoryImage(const QString& key, const QImage& image) {
  QMutexLocker lock(&memoryMutex_);
  // An image larger than the whole limit is not kept.
  memory_.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
}

quint64 ThumbnailCache::fnv1aHash(quint64 start, const QString& text) {
  quint64 hash = start;
  for (const char byte : text.toUtf8()) {
    hash ^= static_cast<quint8>(byte);
    hash *= fnv1aPrime;
  }
  return hash;
}

QString ThumbnailCache::fileURL(const QUrl& address) const {
  QString extension = QFileInfo(address.path()).suffix();
  if (extension.isEmpty() || !isPlainThumbnailExtension(extension))
    extension = QStringLiteral("bin");
  return directory_ + u'/' + QString::number(fnv1aHash(fnv1aOffsetBasis, key(address))) + u'.' +
         extension;
}

std::optional<QImage> ThumbnailCache::readFile(const QUrl& address) const {
  const QString path = fileURL(address);
  QFile file(path);
  // Read-only, because opening for writing would create the file of every miss.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QImage image = QImage::fromData(file.readAll());
  if (image.isNull()) return std::nullopt;
  // The modification time is the file's last use, by which the folder is trimmed.
  file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
  return image;
}

void ThumbnailCache::store(const QImage& image, const QUrl& address,
                           const std::optional<QByteArray>& bytes) {
  insertMemoryImage(key(address), image);
  const QString path = fileURL(address);
  writers_.start([this, bytes, path, image] { writeToDisk(bytes, path, image); });
}

void ThumbnailCache::writeToDisk(const std::optional<QByteArray>& bytes, const QString& filePath,
                                 const QImage& image) {
  QByteArray content;
  if (bytes) {
    content = *bytes;
  } else {
    QBuffer buffer(&content);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(writtenJpegQuality);
    if (image.isNull() || !writer.write(image) || content.isEmpty()) return;
  }
  // Readers never meet a half-written file: it appears whole by a rename, and a failed write
  // (a full disk) keeps the earlier file. The failure is silent: the image is fetched again.
  if (replaceFileAtomically(filePath, content)) return;
  trimFolder();
}

void ThumbnailCache::waitForPendingWrites() {
  writers_.waitForDone();
}

void ThumbnailCache::trimFolder() {
  QMutexLocker lock(&folderMutex_);
  QFileInfoList files = QDir(directory_).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
  qint64 total = 0;
  for (const QFileInfo& file : files) total += file.size();
  if (total <= diskLimitBytes_) return;
  std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
    return a.lastModified() < b.lastModified();
  });
  for (const QFileInfo& file : files) {
    if (total <= diskLimitBytes_) break;
    if (QFile::remove(file.absoluteFilePath())) total -= file.size();
  }
}
