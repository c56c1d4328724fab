#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Reads the text of one local file for its preview, off the main thread: a small file whole, a
// large one only its head cut at a line break, decoded strictly as UTF-8 and then GB 18030.
// Only the result of the newest load is applied; an older one that finishes later is dropped.
// Each read opens the file afresh through the folder gate (PreviewFileAccess): a pipe, a device
// or a file that left the folder is a failure, never a wait or a read out of the folder.
class FilePreviewLoader : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 wholeReadLimit = 1'048'576;
  static constexpr qint64 headSize = 262'144;
  static constexpr qint64 lineBreakWindow = 8'192;

  explicit FilePreviewLoader(QObject* parent = nullptr);

  // The folder each read is bounded by, asked on the main thread at every load (none: no
  // folder; see PreviewFileAccess::open).
  void setFolderSource(std::function<std::optional<QString>()> folder);

  const QString& raw() const { return raw_; }
  bool isLoading() const { return isLoading_; }
  const std::optional<QString>& failure() const { return failure_; }
  qint64 byteSize() const { return byteSize_; }
  const std::optional<QDateTime>& mtime() const { return mtime_; }
  bool truncated() const { return truncated_; }
  int generation() const { return generation_; }

  // Starts reading `path`; a path already loaded (even one that failed) is read again only when
  // forced. An empty path changes nothing.
  void load(const QString& path, bool force = false);
  // Reads the file's modification time in the background and loads again, forced, when it
  // differs from the one the last applied load saw. A file that is not there changes nothing.
  void reloadIfChanged(const QString& path);

  // At most `maxBytes` from the start of the file, cut after the last line feed of its final
  // 8 KiB; none when the file cannot be opened or read.
  static std::optional<QByteArray> readFileHead(const QString& path, qint64 maxBytes);
  // The same cut of bytes already read.
  static QByteArray cutAtLineBreak(QByteArray bytes);
  // UTF-8, then GB 18030, each also without the last one to four bytes (a character cut by the
  // head); none when no attempt decodes without an error.
  static std::optional<QString> decodePreviewText(const QByteArray& bytes);

 Q_SIGNALS:
  // Any of the shown values changed.
  void changed();

 private:
  struct Result {
    int generation = 0;
    QString text;
    bool truncated = false;
    std::optional<QString> failure;
    qint64 byteSize = 0;
    std::optional<QDateTime> mtime;
  };
  static Result readFile(const QString& path, const std::optional<QString>& folder, int generation);
  std::optional<QString> folder() const;
  void apply(const Result& result);

  QString raw_;
  bool isLoading_ = false;
  std::optional<QString> failure_;
  qint64 byteSize_ = 0;
  std::optional<QDateTime> mtime_;
  bool truncated_ = false;
  int generation_ = 0;
  std::optional<QString> loadedPath_;
  std::optional<QDateTime> loadedMtime_;
  std::function<std::optional<QString>()> folder_;
};
