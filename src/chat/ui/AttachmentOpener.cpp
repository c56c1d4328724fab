#include "chat/ui/AttachmentOpener.h"

#include "core/OfficeEditorKind.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

const QString kMissingText = QStringLiteral("这个附件的云端副本缺失，无法打开");
const QString kCopyFailedText = QStringLiteral("附件副本保存失败：");
constexpr double kToastSeconds = 3;

QString expandHome(const QString& path) {
  if (path == u'~') return Paths::home();
  if (path.startsWith(QLatin1String("~/"))) return Paths::home() + path.mid(1);
  return path;
}

QString normalised(const QString& path) {
  return QDir::cleanPath(QFileInfo(expandHome(path)).absoluteFilePath());
}

// Writes `data` to a new file at `path` (0600); an existing entry of any kind is left alone.
// Returns the errno of the failure, 0 on success, EEXIST when something is there already.
int writeExclusive(const QString& path, const QByteArray& data) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        S_IRUSR | S_IWUSR);
  if (fd < 0) return errno;
  qsizetype written = 0;
  int failure = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    written += n;
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  // A half-written copy would be reused as it is by the next opening; it goes.
  if (failure != 0) ::unlink(native.constData());
  return failure;
}

// An earlier copy is reused only when it is our own regular file, not a link planted there.
bool isOwnRegularFile(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

QString errorText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

LocalAttachmentRecord::LocalAttachmentRecord(QString file) : file_(std::move(file)) {
  if (file_.isEmpty()) return;
  QFile stored(file_);
  if (!stored.open(QIODevice::ReadOnly)) return;
  for (const QJsonValue& value : QJsonDocument::fromJson(stored.readAll()).array()) {
    if (!value.isString() || lookup_.contains(value.toString())) continue;
    paths_ << value.toString();
    lookup_.insert(value.toString());
  }
}

void LocalAttachmentRecord::record(const QString& path) {
  if (path.isEmpty()) return;
  const QString key = normalised(path);
  paths_.removeOne(key);
  paths_ << key;
  lookup_.insert(key);
  while (paths_.size() > capacity) lookup_.remove(paths_.takeFirst());
  save();
}

bool LocalAttachmentRecord::isRecorded(const QString& path) const {
  return lookup_.contains(normalised(path));
}

void LocalAttachmentRecord::save() const {
  if (file_.isEmpty() || !Paths::ensurePrivateDirectory(QFileInfo(file_).absolutePath())) return;
  // A failed write (a full disk) keeps the earlier list; this one lives on in memory.
  writeFileAtomically(
      file_, QJsonDocument(QJsonArray::fromStringList(paths_)).toJson(QJsonDocument::Compact),
      QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

AttachmentOpener::AttachmentOpener(Environment environment) : env_(std::move(environment)) {}

QString AttachmentOpener::plainFileName(const std::optional<QString>& fileName,
                                        const QString& mimeType) {
  QString name = fileName.value_or(QString());
  name = name.section(u'/', -1).section(u'\\', -1);
  name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
  name = name.trimmed();
  while (name.startsWith(u'.')) name.remove(0, 1);
  // A file name has at most 255 bytes here; the end, with its extension, is what is kept.
  while (name.toUtf8().size() > 255) name.remove(0, 1);
  if (name.isEmpty()) name = QStringLiteral("attachment");
  if (!QFileInfo(name).suffix().isEmpty()) return name;
  static const QHash<QString, QString> extensions = {
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
      {"application/msword", "doc"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
      {"application/vnd.ms-excel", "xls"},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
      {"application/vnd.ms-powerpoint", "ppt"},
      {"application/pdf", "pdf"},
      {"text/csv", "csv"},
      {"text/markdown", "md"},
      {"text/html", "html"},
  };
  const QString extension = extensions.value(mimeType.section(u';', 0, 0).trimmed().toLower());
  return extension.isEmpty() ? name : name + u'.' + extension;
}

bool AttachmentOpener::mustReveal(const QString& path) {
  static const QSet<QString> runnable = {
      "desktop", "sh",      "bash", "zsh", "csh",        "ksh",    "fish", "py",  "pl",    "rb",
      "php",     "jar",     "run",  "bin", "appimage",   "exe",    "msi",  "bat", "cmd",   "com",
      "ps1",     "command", "deb",  "rpm", "flatpakref", "x86_64", "elf",  "so",  "kdelnk"};
  const QFileInfo info(path);
  if (runnable.contains(info.suffix().toLower())) return true;
  if (info.isFile() && info.isExecutable()) return true;
  const QMimeType type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchContent);
  for (const char* name :
       {"application/x-executable", "application/x-sharedlib", "application/x-shellscript",
        "application/x-desktop", "application/x-ms-dos-executable", "application/x-elf"})
    if (type.inherits(QLatin1String(name))) return true;
  return false;
}

QString AttachmentOpener::copyFolderName(const QString& accountScope, const QString& attachmentId) {
  const QByteArray key =
      QJsonDocument(QJsonArray{accountScope, attachmentId}).toJson(QJsonDocument::Compact);
  return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex());
}

AttachmentOpener::Result AttachmentOpener::open(const MessageImage& attachment) {
  if (attachment.localPath && !attachment.localPath->isEmpty()) {
    const QString path = normalised(*attachment.localPath);
    if (env_.recorded.isRecorded(path) && QFileInfo::exists(path))
      return openPath(path, Outcome::openedInPlace);
  }
  if (attachment.data.isEmpty()) {
    if (env_.toast) env_.toast(kMissingText, BubbleColor::warning, kToastSeconds);
    return {Outcome::missing, {}};
  }
  const QString base =
      env_.privateFolder.isEmpty() ? Paths::privateTempDirectory() : env_.privateFolder;
  if (base.isEmpty()) return fail(errorText(EACCES));
  const QString scope = env_.accountScope ? env_.accountScope() : QString();
  const QString folder =
      base + QStringLiteral("/velto-attachments/") + copyFolderName(scope, attachment.id);
  if (!Paths::ensurePrivateDirectory(base + QStringLiteral("/velto-attachments")) ||
      !Paths::ensurePrivateDirectory(folder))
    return fail(errorText(errno ? errno : EACCES));
  const QString path = folder + u'/' + plainFileName(attachment.fileName, attachment.mimeType);
  const int written = writeExclusive(path, attachment.data);
  if (written == EEXIST) {
    if (!isOwnRegularFile(path)) return fail(errorText(EEXIST));
  } else if (written != 0) {
    return fail(errorText(written));
  }
  return openPath(path, Outcome::openedCopy);
}

AttachmentOpener::Result AttachmentOpener::openPath(const QString& path, Outcome opened) {
  if (mustReveal(path)) {
    env_.desktop.reveal(path);
    return {Outcome::revealed, path};
  }
  if (!::officeEditorKind(path) || !env_.desktop.openInOfficeEditor(path)) env_.desktop.open(path);
  return {opened, path};
}

AttachmentOpener::Result AttachmentOpener::fail(const QString& reason) {
  if (env_.toast) env_.toast(kCopyFailedText + reason, BubbleColor::warning, kToastSeconds);
  return {Outcome::copyFailed, {}};
}
