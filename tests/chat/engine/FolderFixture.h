#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

// A bound folder on disk for the folder check and summary tests: files with chosen times, the
// odd entries a folder may hold, and git repositories.
class FolderFixture {
 public:
  FolderFixture() { root = QFileInfo(dir.path()).canonicalFilePath(); }

  QString path(const QString& relative) const { return root + u'/' + relative; }

  // Writes the file (and its folders); `mtimeSecs` > 0 sets its modification time.
  bool write(const QString& relative, const QByteArray& bytes, double mtimeSecs = 0) const {
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).path());
    QFile file(full);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write(bytes);
    file.close();
    return mtimeSecs <= 0 || setTime(relative, mtimeSecs);
  }
  bool setTime(const QString& relative, double secs) const {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(secs);
    times[0].tv_nsec = times[1].tv_nsec = long((secs - double(time_t(secs))) * 1e9);
    return ::utimensat(AT_FDCWD, QFile::encodeName(path(relative)).constData(), times, 0) == 0;
  }
  bool fifo(const QString& relative) const {
    return ::mkfifo(QFile::encodeName(path(relative)).constData(), 0600) == 0;
  }
  // A listening socket left bound at the path; closed at once (the entry stays).
  bool socket(const QString& relative) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path(relative));
    if (fd < 0 || native.size() >= qsizetype(sizeof address.sun_path)) return false;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
  }
  bool link(const QString& target, const QString& relative) const {
    return QFile::link(target, path(relative));
  }
  // git in the folder, with an identity of its own and no user configuration.
  bool git(const QStringList& arguments) const {
    QProcess process;
    process.setWorkingDirectory(root);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GIT_CONFIG_NOSYSTEM", "1");
    environment.insert("GIT_AUTHOR_NAME", "t");
    environment.insert("GIT_AUTHOR_EMAIL", "t@example.test");
    environment.insert("GIT_COMMITTER_NAME", "t");
    environment.insert("GIT_COMMITTER_EMAIL", "t@example.test");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    return process.waitForFinished() && process.exitCode() == 0;
  }
  bool commitAll() const {
    return git({"init", "-q"}) && git({"add", "-A"}) && git({"commit", "-q", "-m", "init"});
  }

  QTemporaryDir dir{QDir::homePath() + QStringLiteral("/dir-XXXXXX")};
  QString root;
};
