#include "AgentTestBed.h"

#include <sys/stat.h>

#include <QProcess>

#include <QDirIterator>
#include <QFile>

#include "agent/server/ScopedPath.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

AgentTestBed::AgentTestBed()
    : directory_(temporaryHome() + QStringLiteral("/project-XXXXXX")),
      folder_(ScopedPath::canonicalPath(directory_.path()).value_or(QString())) {}

QString AgentTestBed::home() {
  return ScopedPath::canonicalHome();
}

void AgentTestBed::writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(bytes);
}

QByteArray AgentTestBed::readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void AgentTestBed::makeLink(const QString& target, const QString& link) {
  QDir().mkpath(link.left(link.lastIndexOf(QLatin1Char('/'))));
  ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

QJsonObject AgentTestBed::run(const QString& action, const QJsonObject& arguments) const {
  return run(action, arguments, binding());
}

QJsonObject AgentTestBed::run(const QString& action, const QJsonObject& arguments,
                              const NativeFolderBinding& scope) const {
  return parseReply(dispatcher_->dispatchAction(action, arguments, scope));
}

QJsonObject parseReply(const QByteArray& bytes) {
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  EXPECT_TRUE(document.isObject()) << bytes.toStdString();
  return document.object();
}

// Processes whose command line holds `marker`; zombies have none, so they do not count.
int processesWith(const QByteArray& marker) {
  int found = 0;
  QDirIterator entries(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
  while (entries.hasNext()) {
    QFile cmdline(entries.next() + QStringLiteral("/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker)) ++found;
  }
  return found;
}

void AgentTestBed::writeProgram(const QString& path, const QByteArray& text) {
  writeFile(path, text);
  ::chmod(QFile::encodeName(path).constData(), 0755);
}

QByteArray AgentTestBed::runAsUser(const QString& folder, const QString& program,
                                   const QStringList& arguments) {
  QProcess user;
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("HOME"), home());
  environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
  user.setProcessEnvironment(environment);
  user.setWorkingDirectory(folder);
  user.setStandardInputFile(QProcess::nullDevice());
  user.start(program, arguments);
  EXPECT_TRUE(user.waitForFinished(60'000))
      << program.toStdString() << " " << arguments.join(' ').toStdString() << " in "
      << folder.toStdString();
  if (user.state() != QProcess::NotRunning) user.kill();
  user.waitForFinished(1'000);
  return user.readAllStandardOutput();
}
