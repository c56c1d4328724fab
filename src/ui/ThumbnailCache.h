#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <optional>

class QUrl;

// Downloaded thumbnails in two levels: decoded images in memory for the run, and their files
// in the cache folder so that a later launch shows them without the network. Readers decide
// when to look where; the cache decides where a file lives and writes it in the background.
//
// The memory level is bounded by the images' byte size and the folder by its total size, the
// files used least recently going first. Any thread.
class ThumbnailCache {
 public:
  static constexpr qsizetype defaultMemoryLimitBytes = 64 * 1024 * 1024;
  static constexpr qint64 defaultDiskLimitBytes = 200 * 1024 * 1024;
  static constexpr quint64 fnv1aOffsetBasis = 14695981039346656037ULL;
  static constexpr quint64 fnv1aPrime = 1099511628211ULL;
  static constexpr int writtenJpegQuality = 80;

  // Creates `directory` when missing; a folder that cannot be made leaves the memory level
  // working and every file write failing quietly.
  explicit ThumbnailCache(const QString& directory,
                          qsizetype memoryLimitBytes = defaultMemoryLimitBytes,
                          qint64 diskLimitBytes = defaultDiskLimitBytes);
  // Waits for the writes still queued.
  ~ThumbnailCache();
  ThumbnailCache(const ThumbnailCache&) = delete;
  ThumbnailCache& operator=(const ThumbnailCache&) = delete;

  // In "CorvanaClient/thumbnails" of the app's cache folder; made on first use.
  static ThumbnailCache& shared();

  QString directory() const { return directory_; }

  // The memory level, keyed by the address's absolute text.
  static QString key(const QUrl& address);
  std::optional<QImage> memoryImage(const QString& key) const;
  void insertMemoryImage(const QString& key, const QImage& image);

  // The file of an address (it need not exist): the FNV-1a hash of the address's absolute
  // text, a dot and the path's extension ("bin" when it has none or one a file name should
  // not carry).
  QString fileURL(const QUrl& address) const;
  static quint64 fnv1aHash(quint64 start, const QString& text);
  // The decoded image of the address's file, none when it is missing or does not decode. A
  // hit counts as a use of the file.
  std::optional<QImage> readFile(const QUrl& address) const;

  // Puts the image into memory at once and writes its file in the background: `bytes` as
  // given, or a JPEG of the image without them.
  void store(const QImage& image, const QUrl& address,
             const std::optional<QByteArray>& bytes = std::nullopt);
  // Writes the file atomically, then trims the folder to its limit. Errors are quiet.
  void writeToDisk(const std::optional<QByteArray>& bytes, const QString& filePath,
                   const QImage& image);
  // Blocks until every queued write has finished.
  void waitForPendingWrites();

 private:
  void trimFolder();

  QString directory_;
  qint64 diskLimitBytes_;
  mutable QMutex memoryMutex_;
  QCache<QString, QImage> memory_;
  QMutex folderMutex_;
  QThreadPool writers_;
};
