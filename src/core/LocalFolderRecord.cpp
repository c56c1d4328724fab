#include "core/LocalFolderRecord.h"

#include "core/SystemFolders.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString recordExpandedPath(const QString& path) {
  if (path == QLatin1String("~")) return QDir::homePath();
  if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
  return path;
}

// "~" expanded, cleaned and, where the path exists, every link resolved.
QString recordCanonicalPath(const QString& path) {
  const QString cleaned = QDir::cleanPath(recordExpandedPath(path.trimmed()));
  const QString canonical = QFileInfo(cleaned).canonicalFilePath();
  return canonical.isEmpty() ? cleaned : canonical;
}

bool recordWithin(const QString& path, const QString& root) {
  return path == root || path.startsWith(root + QLatin1Char('/'));
}

}  // namespace

LocalFolderRecord::LocalFolderRecord(QString directory, IsProtected isProtected)
    : directory_(std::move(directory)), isProtected_(std::move(isProtected)) {
  load();
}

QString LocalFolderRecord::file() const {
  if (directory_.isEmpty()) return {};
  return directory_ + QStringLiteral("/bound_folders.json");
}

LocalFolderRecord::Verdict LocalFolderRecord::verdict(const QString& path) const {
  const QString folder = recordCanonicalPath(path);
  const auto refused = [&folder](const QString& reason) {
    return Verdict{.standing = Standing::refused, .folder = folder, .reason = reason};
  };
  if (path.trimmed().isEmpty() || !folder.startsWith(QLatin1Char('/')))
    return refused(QStringLiteral("不是一个本机文件夹的完整路径：") + path);
  if (SystemFolders::isSystemTopFolder(recordExpandedPath(path.trimmed())) ||
      SystemFolders::isSystemTopFolder(folder))
    return refused(QStringLiteral("文件夹 ") + folder +
                   QStringLiteral(" 是根目录或系统文件夹，不能作为会话的文件夹"));
  if (isProtected_ && isProtected_(folder))
    return refused(QStringLiteral("文件夹 ") + folder +
                   QStringLiteral(" 存放凭据或应用自身的数据，不能作为会话的文件夹"));
  {
    const std::lock_guard guard(lock_);
    for (const QString& root : folders_)
      if (recordWithin(folder, root)) return Verdict{.standing = Standing::bound, .folder = folder};
  }
  return Verdict{.standing = Standing::unasked,
                 .folder = folder,
                 .reason = QStringLiteral("云端指定的本机文件夹 ") + folder +
                           QStringLiteral(" 没有在这台电脑上选过或允许过")};
}

bool LocalFolderRecord::remember(const QString& path) {
  const Verdict judged = verdict(path);
  if (judged.standing == Standing::refused || directory_.isEmpty()) return false;
  if (judged.standing == Standing::bound) return true;
  // Written under the lock, so two answers never land in the wrong order.
  const std::lock_guard guard(lock_);
  if (!folders_.contains(judged.folder)) folders_.append(judged.folder);
  return save(folders_);
}

QString LocalFolderRecord::consentQuestion(const QString& folder) {
  return QStringLiteral("云端要求这个会话使用本机文件夹 ") + folder +
         QStringLiteral("，是否允许？");
}

void LocalFolderRecord::load() {
  const QString path = file();
  if (path.isEmpty()) return;
  QFile input(path);
  if (!input.open(QIODevice::ReadOnly)) return;
  const QJsonArray rows =
      QJsonDocument::fromJson(input.readAll()).object().value(QStringLiteral("folders")).toArray();
  for (const QJsonValue& row : rows) {
    const QString folder = row.toString();
    // An edited record never makes the root or a system folder, nor all beneath it, bound.
    if (!folder.startsWith(QLatin1Char('/')) || SystemFolders::isSystemTopFolder(folder)) continue;
    if (!folders_.contains(folder)) folders_.append(folder);
  }
}

bool LocalFolderRecord::save(const QStringList& folders) const {
  if (!QDir().mkpath(directory_)) return false;
  const QByteArray bytes =
      QJsonDocument(QJsonObject{{QStringLiteral("folders"), QJsonArray::fromStringList(folders)}})
          .toJson(QJsonDocument::Compact);
  return writeFileAtomically(file(), bytes, QFile::ReadOwner | QFile::WriteOwner);
}
