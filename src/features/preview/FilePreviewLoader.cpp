#include "features/preview/FilePreviewLoader.h"

#include "core/Background.h"
#include "features/preview/PreviewFileAccess.h"

#include <QStringDecoder>

namespace {

std::optional<QDateTime> modificationTime(const struct stat& status) {
  const QDateTime modified = QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 +
                                                            status.st_mtim.tv_nsec / 1'000'000);
  if (!modified.isValid()) return std::nullopt;
  return modified;
}

// What a look at the file before a reload saw: its time, or that the gate now refuses it.
struct Look {
  std::optional<QDateTime> mtime;
  bool refused = false;
};

// Strict: an invalid or cut sequence anywhere is an error, never a replacement character.
std::optional<QString> decodeStrictly(QStringConverter::Encoding encoding, QByteArrayView bytes) {
  QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
  if (!decoder.isValid()) return std::nullopt;
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

std::optional<QString> decodeGb18030(QByteArrayView bytes) {
  QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
  if (!decoder.isValid()) return std::nullopt;
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace

FilePreviewLoader::FilePreviewLoader(QObject* parent) : QObject(parent) {}

void FilePreviewLoader::setFolderSource(std::function<std::optional<QString>()> folder) {
  folder_ = std::move(folder);
}

std::optional<QString> FilePreviewLoader::folder() const {
  return folder_ ? folder_() : std::nullopt;
}

void FilePreviewLoader::load(const QString& path, bool force) {
  if (path.isEmpty()) return;
  if (!force && loadedPath_ == path) return;
  const int generation = ++generation_;
  loadedPath_ = path;
  isLoading_ = true;
  failure_.reset();
  Q_EMIT changed();
  runInBackground(
      BackgroundPool::ui, this,
      [path, folder = folder(), generation] { return readFile(path, folder, generation); },
      [this](const Result& result) { apply(result); });
}

void FilePreviewLoader::reloadIfChanged(const QString& path) {
  if (path.isEmpty()) return;
  const std::optional<QDateTime> seen = loadedMtime_;
  runInBackground(
      BackgroundPool::ui, this,
      [path, folder = folder()] {
        const PreviewFileAccess::Opened opened = PreviewFileAccess::open(path, folder);
        if (opened.refusal == PreviewFileAccess::Refusal::missing) return Look{};
        if (!opened.ok()) return Look{std::nullopt, true};
        return Look{modificationTime(opened.status), false};
      },
      [this, path, seen](const Look& look) {
        // A file the gate now refuses is read again, so its text gives way to the refusal.
        if (look.refused ? failure_.has_value() : (!look.mtime || look.mtime == seen)) return;
        load(path, true);
      });
}

std::optional<QByteArray> FilePreviewLoader::readFileHead(const QString& path, qint64 maxBytes) {
  const PreviewFileAccess::Opened opened = PreviewFileAccess::open(path, std::nullopt);
  if (!opened.ok()) return std::nullopt;
  std::optional<QByteArray> bytes = PreviewFileAccess::read(opened.handle.fd(), maxBytes);
  if (!bytes) return std::nullopt;
  return cutAtLineBreak(std::move(*bytes));
}

QByteArray FilePreviewLoader::cutAtLineBreak(QByteArray bytes) {
  const qsizetype count = bytes.size();
  if (count > 0) {
    const qsizetype from = count - std::min<qsizetype>(count, lineBreakWindow);
    const qsizetype lastBreak = bytes.lastIndexOf('\n');
    if (lastBreak >= from) bytes.truncate(lastBreak + 1);
  }
  return bytes;
}

std::optional<QString> FilePreviewLoader::decodePreviewText(const QByteArray& bytes) {
  if (bytes.isEmpty()) return QString();
  for (int encoding = 0; encoding < 2; ++encoding) {
    for (qsizetype dropped = 0; dropped <= 4 && dropped < bytes.size(); ++dropped) {
      const QByteArrayView attempt(bytes.constData(), bytes.size() - dropped);
      std::optional<QString> text =
          encoding == 0 ? decodeStrictly(QStringConverter::Utf8, attempt) : decodeGb18030(attempt);
      if (text) return text;
    }
  }
  return std::nullopt;
}

FilePreviewLoader::Result FilePreviewLoader::readFile(const QString& path,
                                                      const std::optional<QString>& folder,
                                                      int generation) {
  Result result;
  result.generation = generation;
  const PreviewFileAccess::Opened opened = PreviewFileAccess::open(path, folder);
  if (!opened.ok()) {
    result.failure = PreviewFileAccess::describe(opened.refusal);
    return result;
  }
  result.byteSize = opened.status.st_size;
  result.mtime = modificationTime(opened.status);
  std::optional<QByteArray> bytes;
  if (result.byteSize <= wholeReadLimit) {
    // A file that grew since its size was read is cut at the limit, never read without end.
    bytes = PreviewFileAccess::read(opened.handle.fd(), wholeReadLimit + 1);
    if (bytes && bytes->size() > wholeReadLimit) bytes = cutAtLineBreak(bytes->left(headSize));
  } else {
    bytes = PreviewFileAccess::read(opened.handle.fd(), headSize);
    if (bytes) bytes = cutAtLineBreak(std::move(*bytes));
  }
  if (!bytes) {
    result.failure = QStringLiteral("读取失败：没有权限或文件已损坏");
    return result;
  }
  std::optional<QString> text = decodePreviewText(*bytes);
  if (!text) {
    result.failure = QStringLiteral("这个文件不是文本编码，读不出正文");
    return result;
  }
  result.text = std::move(*text);
  result.truncated = result.byteSize > wholeReadLimit;
  return result;
}

void FilePreviewLoader::apply(const Result& result) {
  if (result.generation != generation_) return;
  raw_ = result.text;
  truncated_ = result.truncated;
  failure_ = result.failure;
  byteSize_ = result.byteSize;
  mtime_ = result.mtime;
  loadedMtime_ = result.mtime;
  isLoading_ = false;
  Q_EMIT changed();
}
