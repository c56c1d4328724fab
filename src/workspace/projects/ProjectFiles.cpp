#include "workspace/projects/ProjectFiles.h"

#include "core/SystemFolders.h"
#include "core/TrimSpacesAndTabs.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRecursiveMutex>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ProjectFiles {

QString expandTilde(const QString& path) {
  if (path == u"~") return Paths::home();
  if (path.startsWith(QStringLiteral("~/"))) return Paths::home() + path.mid(1);
  return path;
}

QString hiddenFolder(const QString& folder) {
  return expandTilde(folder) + QStringLiteral("/.velto");
}

std::optional<QByteArray> readRegular(const QString& path, bool* missing,
                                      std::optional<qint64> maxBytes) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (missing) *missing = fd < 0 && errno == ENOENT;
  if (fd < 0) return std::nullopt;
  struct stat status {};
  QFile file;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return std::nullopt;
  }
  QByteArray bytes = maxBytes ? file.read(*maxBytes) : file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

ReadText readUtf8(const QString& path) {
  bool missing = false;
  const std::optional<QByteArray> read = readRegular(path, &missing);
  if (!read) return {missing ? ReadStatus::missing : ReadStatus::unreadable, {}};
  const QByteArray& bytes = *read;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return {ReadStatus::notUtf8, {}};
  return {ReadStatus::ok, text};
}

std::optional<QString> ensureHiddenFolder(const QString& folder) {
  const QString root = expandTilde(folder);
  const QFileInfo info(root);
  if (root.isEmpty() || !QDir::isAbsolutePath(root)) return QStringLiteral("项目文件夹路径无效");
  if (!info.isDir()) return QStringLiteral("项目文件夹不存在：") + root;
  // The root and the system's top folders are never a project's, whoever named them.
  if (SystemFolders::isSystemFolder(root))
    return QStringLiteral("项目文件夹是根目录或系统文件夹：") + root;
  // Nor the home's hidden entries: the agent writes in a project's folder, and what is there
  // (configuration, start-up files, tools) runs outside its sandbox.
  if (SystemFolders::isHiddenHomeEntry(root))
    return QStringLiteral("项目文件夹是主目录顶层的隐藏文件夹（或在其中）：") + root;
  const QString hidden = hiddenFolder(root);
  // The agent may write here: a linked ".velto" could lead its writes anywhere.
  if (QFileInfo(hidden).isSymLink()) return QStringLiteral("拒绝写入链接的文件夹 ") + hidden;
  // The project memory is the user's alone, like the app's other private folders.
  if (!QFileInfo(hidden).isDir() && !QDir(root).mkdir(QStringLiteral(".velto")) &&
      !QFileInfo(hidden).isDir())
    return QStringLiteral("无法创建文件夹 ") + hidden;
  QFile::setPermissions(hidden, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                    QFileDevice::WriteUser | QFileDevice::ExeUser);
  return std::nullopt;
}

std::optional<QString> writeAtomically(const QString& path, const QString& text) {
  // Never write through a link: the file is replaced, not what a link points to.
  if (QFileInfo(path).isSymLink()) return QStringLiteral("拒绝写入链接文件 ") + path;
  // The project memory's files (rules, notes, criteria, the extraction state): 0600.
  return replaceFileAtomically(path, text.toUtf8(),
                               {.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser});
}

std::optional<QString> refuseNonUtf8(const QString& path) {
  const ReadText read = readUtf8(path);
  if (read.status == ReadStatus::notUtf8)
    return QStringLiteral("文件不是 UTF-8 文本，没有覆盖：") + path;
  if (read.status == ReadStatus::unreadable) return QStringLiteral("读不到 ") + path;
  return std::nullopt;
}

namespace {

// Offsets of grapheme boundaries, the start and the end included.
QList<qsizetype> boundaries(const QString& text) {
  QList<qsizetype> result;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  result.append(0);
  while (finder.toNextBoundary() > 0) result.append(finder.position());
  if (result.constLast() != text.size()) result.append(text.size());
  return result;
}

}  // namespace

qsizetype graphemeCount(const QString& text) {
  if (text.isEmpty()) return 0;
  return boundaries(text).size() - 1;
}

QString graphemeLeft(const QString& text, qsizetype count) {
  if (count <= 0) return {};
  const QList<qsizetype> cuts = boundaries(text);
  if (count >= cuts.size() - 1) return text;
  return text.left(cuts[count]);
}

QString graphemeRight(const QString& text, qsizetype count) {
  if (count <= 0) return {};
  const QList<qsizetype> cuts = boundaries(text);
  const qsizetype total = cuts.size() - 1;
  if (count >= total) return text;
  return text.mid(cuts[total - count]);
}

std::shared_ptr<QRecursiveMutex> folderLock(const QString& folder) {
  static QMutex guard;
  static QHash<QString, std::shared_ptr<QRecursiveMutex>> locks;
  // One key per folder however it is spelled: "~", "..", trailing slashes and links.
  QString key = QDir::cleanPath(expandTilde(folder));
  const QString canonical = QFileInfo(key).canonicalFilePath();
  if (!canonical.isEmpty()) key = canonical;
  const QMutexLocker locker(&guard);
  std::shared_ptr<QRecursiveMutex>& lock = locks[key];
  if (!lock) lock = std::make_shared<QRecursiveMutex>();
  return lock;
}

QString trimmed(const QString& text) {
  return text.trimmed();
}

QString trimSpacesTabs(const QString& text) {
  return trimmedSpacesAndTabs(text);
}

}  // namespace ProjectFiles
