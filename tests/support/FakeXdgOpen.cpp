#include "support/FakeXdgOpen.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>

#include <signal.h>

FakeXdgOpen::FakeXdgOpen(Kind kind, int exitCode)
    : folder_(temporaryHome() + QStringLiteral("/fake-opener-") +
              QUuid::createUuid().toString(QUuid::Id128)),
      path_(qgetenv("PATH")),
      kind_(kind) {
  QDir().mkpath(folder_);
  // Missing: a PATH of one empty folder, so that no xdg-open of the machine is found either.
  qputenv("PATH", kind == Kind::missing ? QFile::encodeName(folder_)
                                        : QFile::encodeName(folder_) + ':' + path_);
  if (kind == Kind::answering) setExitCode(exitCode);
}

FakeXdgOpen::~FakeXdgOpen() {
  qputenv("PATH", path_);
}

void FakeXdgOpen::setExitCode(int code) {
  if (kind_ == Kind::missing) return;
  const QString script = folder_ + QStringLiteral("/xdg-open");
  QFile file(script + QStringLiteral(".new"));
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write("#!/bin/sh\nprintf '%s %s\\n' \"$$\" \"$1\" >>'" +
             QFile::encodeName(folder_ + QStringLiteral("/opened")) + "'\nexit " +
             QByteArray::number(code) + "\n");
  file.close();
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QFile::remove(script);
  file.rename(script);
}

QStringList FakeXdgOpen::opened() const {
  QFile file(folder_ + QStringLiteral("/opened"));
  QStringList paths;
  if (!file.open(QIODevice::ReadOnly)) return paths;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (const qsizetype space = line.indexOf(' '); space > 0)
      paths.append(QFile::decodeName(line.mid(space + 1)));
  return paths;
}

bool FakeXdgOpen::awaitEnded(int runs) const {
  const auto ended = [this, runs] {
    QFile file(folder_ + QStringLiteral("/opened"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    int reaped = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
      const qsizetype space = line.indexOf(' ');
      if (space <= 0) continue;
      // A process that ended but is not reaped yet still answers, as a zombie.
      if (::kill(line.left(space).toInt(), 0) != 0 && errno == ESRCH) ++reaped;
    }
    return reaped >= runs;
  };
  if (!waitUntil(ended)) return false;
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  return true;
}
