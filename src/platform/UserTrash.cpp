#include "platform/UserTrash.h"

#include "platform/RenameWithoutReplacing.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

UserTrash::Trashed UserTrash::moveToTrash(const QString& path) {
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // Never a Trash relative to the working folder.
  if (!dataHome.startsWith(QLatin1Char('/')) || !QDir().mkpath(dataHome)) return {{}, ENOENT};
  const QString trash = dataHome + QStringLiteral("/Trash");
  for (const QString& folder :
       {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")}) {
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
      return {{}, errno};
  }
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  const QByteArray record =
      "[Trash Info]\nPath=" + QUrl::toPercentEncoding(path, "/") +
      "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n";
  for (int n = 0; n < 10000; ++n) {
    const QString candidate = n == 0 ? name : name + QStringLiteral(".%1").arg(n);
    // The record is created first and exclusively: it reserves the name.
    const QByteArray info = QFile::encodeName(trash + QStringLiteral("/info/") + candidate +
                                              QStringLiteral(".trashinfo"));
    const int fd =
        ::open(info.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {{}, errno};
    }
    const bool written = ::write(fd, record.constData(), record.size()) == record.size();
    ::close(fd);
    const QString location = trash + QStringLiteral("/files/") + candidate;
    const int error =
        written ? RenameWithoutReplacing::move(AT_FDCWD, QFile::encodeName(path).constData(),
                                               AT_FDCWD, QFile::encodeName(location).constData())
                : EIO;
    if (error == 0) return {location, 0};
    ::unlink(info.constData());
    if (error != EEXIST) return {{}, error};
  }
  return {{}, EEXIST};
}
