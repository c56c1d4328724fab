#include "features/preview/FilePreviewLoader.h"

#include "core/Background.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

std::optional<QDateTime> modificationTime(const QFileInfo& info) {
  if (!info.exists()) return std::nullopt;
  const QDateTime modified = info.lastModified();
  if (!modified.isValid()) return std::nullopt;
  return modified;
}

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

void FilePreviewLoader::load(const QString& path, bool force) {
  if (path.isEmpty()) return;
  if (!force && loadedPath_ == path) return;
  const int generation = ++generation_;
  loadedPath_ = path;
  isLoading_ = true;
  failure_.reset();
  Q_EMIT changed();
  runInBackground(
      BackgroundPool::ui, this, [path, generation] { return readFile(path, generation); },
      [this](const Result& result) { apply(result); });
}

void FilePreviewLoader::reloadIfChanged(const QString& path) {
  if (path.isEmpty()) return;
  const std::optional<QDateTime> seen = loadedMtime_;
  runInBackground(
      BackgroundPool::ui, this, [path] { return modificationTime(QFileInfo(path)); },
      [this, path, seen](const std::optional<QDateTime>& now) {
        if (!now || now == seen) return;
        load(path, true);
      });
}

std::optional<QByteArray> FilePreviewLoader::readFileHead(const QString& path, qint64 maxBytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray bytes(maxBytes, Qt::Uninitialized);
  const qint64 count = file.read(bytes.data(), maxBytes);
  if (count < 0) return std::nullopt;
  bytes.truncate(count);
  if (count > 0) {
    const qsizetype from = count - std::min<qint64>(count, lineBreakWindow);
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

FilePreviewLoader::Result FilePreviewLoader::readFile(const QString& path, int generation) {
  Result result;
  result.generation = generation;
  const QFileInfo info(path);
  result.byteSize = info.exists() ? info.size() : 0;
  result.mtime = modificationTime(info);
  if (!info.exists()) {
    result.failure = QStringLiteral("文件已被移动或删除");
    return result;
  }
  std::optional<QByteArray> bytes;
  if (result.byteSize <= wholeReadLimit) {
    QFile file(path);
    if (!info.isDir() && file.open(QIODevice::ReadOnly)) {
      QByteArray whole = file.readAll();
      if (file.error() == QFileDevice::NoError) bytes = std::move(whole);
    }
  } else {
    bytes = readFileHead(path, headSize);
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
