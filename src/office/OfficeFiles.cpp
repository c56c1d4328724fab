#include "office/OfficeFiles.h"

#include "agent/server/BeneathFile.h"
#include "core/OfficeEditorKind.h"
#include "office/OfficeValidation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

OfficeError systemError(int code) {
  return OfficeError{QString::fromLocal8Bit(std::strerror(code))};
}

}  // namespace

QString OfficeFiles::contentDigest(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString OfficeFiles::canonicalPath(const QString& path) {
  const QString clean = QDir::cleanPath(path);
  const QFileInfo info(clean);
  if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty()) return canonical;
  // Not there (yet): its folder is resolved, its own name kept.
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  return folder.isEmpty() ? clean : QDir(folder).filePath(info.fileName());
}

QString officeSaveExtension(const QString& path) {
  const QString extension = QFileInfo(path).suffix().toLower();
  if (extension == u"xls") return QStringLiteral("xlsx");
  if (extension == u"doc" || extension == u"dotx") return QStringLiteral("docx");
  return extension;
}

OfficeOutcome<QString> normalizedOfficePath(const QString& path) {
  if (!path.startsWith(u'/') || path.contains(QChar(0)) ||
      path.toUtf8().size() > OfficeFiles::longestPath || !officeEditorKind(path))
    return OfficeError{QStringLiteral("请选择支持格式的完整本地文件路径")};
  return OfficeFiles::canonicalPath(path);
}

OfficeOutcome<QByteArray> readOfficeFileInPlace(const QString& path) {
  // Beneath the root without following any link: a link swapped in anywhere along the path
  // since it was resolved ends the read instead of leading it to another file.
  const BeneathFile::Handle file =
      BeneathFile::open(QStringLiteral("/"), path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!file.isOpen())
    return OfficeError{file.error() == ELOOP || file.error() == EXDEV
                           ? QString::fromUtf8(OfficeFiles::linkedAway)
                           : QStringLiteral("文件不可读取或已变化")};
  const int fd = file.fd();
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size > OfficeFiles::sizeLimit)
    return OfficeError{QString::fromUtf8(OfficeFiles::notRegular)};
  QByteArray bytes;
  bytes.reserve(qsizetype(status.st_size));
  char chunk[OfficeFiles::readChunk];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return systemError(errno);
    }
    if (got == 0) break;
    if (bytes.size() + got > OfficeFiles::sizeLimit)
      return OfficeError{QStringLiteral("读取期间文件超过 50 MB")};
    bytes.append(chunk, got);
  }
  return bytes;
}

OfficeOutcome<QByteArray> readOfficeFileChecked(const QString& path) {
  return readOfficeFileInPlace(OfficeFiles::canonicalPath(path));
}

OfficeOutcome<OfficeSnapshot> readOfficeFileWithDigest(const QString& path) {
  OfficeOutcome<QByteArray> read = readOfficeFileInPlace(path);
  if (!read.isOk()) return read.error();
  // The bytes just read are the ones checked and handed on; the path only names the kind.
  if (const OfficeOutcome<OfficeDone> valid = validateOfficeFile(path, read.value()); !valid.isOk())
    return valid.error();
  OfficeSnapshot snapshot;
  snapshot.baseline = OfficeFiles::contentDigest(read.value());
  snapshot.data = std::move(read.value());
  snapshot.writable = ::access(QFile::encodeName(path).constData(), W_OK) == 0;
  return snapshot;
}

OfficeOutcome<std::optional<QString>> currentOfficeFileDigest(const QString& path) {
  struct stat status {};
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0 && errno == ENOENT)
    return std::optional<QString>();
  OfficeOutcome<QByteArray> read = readOfficeFileInPlace(path);
  if (!read.isOk()) return read.error();
  return std::optional<QString>(OfficeFiles::contentDigest(read.value()));
}

std::optional<qint64> jsonInteger(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  // Outside ±2^63 (and for NaN) a cast to qint64 is undefined: such a number is no integer here.
  constexpr double limit = 9223372036854775808.0;
  if (!(number >= -limit && number < limit) || number != std::trunc(number)) return std::nullopt;
  return qint64(number);
}
