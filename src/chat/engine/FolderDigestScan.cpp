#include "chat/engine/FolderDigest.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/LocalFolderPath.h"
#include "core/StrictUtf8.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>

// The files of a bound folder, from git or from a bounded walk. Git runs with the repository's
// own command hooks switched off; the walk lists regular files only and never leaves the folder.

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds folderScanGitTimeout = 10s;

// What one walk does with the files it meets.
struct FolderScanVisit {
  QString canonicalRoot;
  int limit = -1;  // -1: no limit
  bool sorted = true;
  std::optional<qint64> changedAfterMSecs;  // only files modified after this time
};

// One git command on the user's folder, as given, with nothing of the repository's own
// configuration switched off; none when it fails or runs past its time.
std::optional<QByteArray> folderScanGitOutput(const QStringList& arguments) {
  QProcess git;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
  environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
  git.setProcessEnvironment(environment);
  git.setStandardInputFile(QProcess::nullDevice());
  git.setStandardErrorFile(QProcess::nullDevice());
  git.start(QStringLiteral("/usr/bin/git"), arguments);
  if (!git.waitForStarted()) return std::nullopt;
  if (!git.waitForFinished(int(folderScanGitTimeout.count()))) {
    git.kill();
    git.waitForFinished();
    return std::nullopt;
  }
  if (git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0) return std::nullopt;
  return git.readAllStandardOutput();
}

// "-c" settings that empty every content filter the repository's configuration defines (its
// included files too): a status that compares a changed file would run a clean filter.
// Reading the configuration runs nothing.
QStringList folderScanFiltersOff(const QString& folder) {
  const std::optional<QByteArray> names =
      folderScanGitOutput({QStringLiteral("-C"), folder, QStringLiteral("config"),
                           QStringLiteral("--null"), QStringLiteral("--name-only"),
                           QStringLiteral("--get-regexp"), QStringLiteral("^filter\\.")});
  QStringList settings;
  if (!names) return settings;
  QSet<QString> drivers;
  for (const QByteArray& name : names->split('\0')) {
    // "filter.<driver>.<key>"; the driver's name may hold dots.
    const qsizetype last = name.lastIndexOf('.');
    if (!name.startsWith("filter.") || last <= 7) continue;
    drivers.insert(QString::fromUtf8(name.mid(7, last - 7)));
  }
  for (const QString& driver : std::as_const(drivers)) {
    const QString key = QStringLiteral("filter.") + driver;
    for (const char* setting : {".clean=", ".smudge=", ".process=", ".required=false"})
      settings << QStringLiteral("-c") << key + QLatin1String(setting);
  }
  return settings;
}

// git on the user's folder: no fsmonitor, hooks, content filters, submodules or optional locks
// of the repository run, so a repository (or the agent writing into one) cannot start its own
// commands through us; paths come unquoted.
std::optional<QByteArray> folderScanRunGit(const QString& folder, const QStringList& command) {
  QStringList arguments{QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"),
                        QStringLiteral("-c"), QStringLiteral("core.hooksPath=/dev/null"),
                        QStringLiteral("-c"), QStringLiteral("core.quotePath=false"),
                        QStringLiteral("-c"), QStringLiteral("diff.ignoreSubmodules=all")};
  arguments += folderScanFiltersOff(folder);
  arguments += {QStringLiteral("--no-optional-locks"), QStringLiteral("-C"), folder};
  arguments += command;
  return folderScanGitOutput(arguments);
}

// The summary index the app keeps in the folder is no file of the user's and no change of
// theirs.
QStringList folderScanOwnFilesLeftOut() {
  return {QStringLiteral("--"), QStringLiteral("."), QStringLiteral(":(exclude).velto")};
}

QString folderScanRoot(const QString& folder) {
  QString root = LocalFolderPath::expandTilde(folder);
  while (root.size() > 1 && root.endsWith(u'/')) root.chop(1);
  return root;
}

QString folderScanRelative(const QString& full, const QString& root) {
  const QString prefix = root.endsWith(u'/') ? root : root + u'/';
  return full.startsWith(prefix) ? full.sliced(prefix.size()) : full;
}

bool folderScanInside(const QString& canonical, const QString& canonicalRoot) {
  const QString prefix = canonicalRoot.endsWith(u'/') ? canonicalRoot : canonicalRoot + u'/';
  return canonical.startsWith(prefix);
}

void folderScanWalk(const QString& directory, const QString& root, int depth,
                    const FolderScanVisit& visit, QStringList& list) {
  const auto full = [&list, &visit] { return visit.limit >= 0 && list.size() >= visit.limit; };
  if (depth > ChatEngineTimings::folderWalkMaxDepth || full()) return;
  const QDir dir(directory);
  if (!dir.exists()) return;
  QStringList names = dir.entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
  names.removeIf([](const QString& name) {
    return name.startsWith(u'.') || FolderDigest::skippedEntryNames().contains(name);
  });
  if (visit.sorted) std::sort(names.begin(), names.end());
  for (const QString& name : std::as_const(names)) {
    if (full()) return;
    const QString path = directory + u'/' + name;
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) continue;
    if (S_ISLNK(status.st_mode)) {
      // A link is taken only when it stays inside the folder.
      const QString target = QFileInfo(path).canonicalFilePath();
      if (target.isEmpty() || !folderScanInside(target, visit.canonicalRoot)) continue;
      if (::stat(native.constData(), &status) != 0) continue;
    }
    if (S_ISDIR(status.st_mode)) {
      folderScanWalk(path, root, depth + 1, visit, list);
      continue;
    }
    // Pipes, sockets and devices are never listed, so nothing later opens them.
    if (!S_ISREG(status.st_mode)) continue;
    if (visit.changedAfterMSecs) {
      const qint64 modified =
          qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
      if (modified <= *visit.changedAfterMSecs) continue;
    }
    list.append(folderScanRelative(path, root));
  }
}

FolderScanVisit folderScanVisit(const QString& root) {
  FolderScanVisit visit;
  visit.canonicalRoot = QFileInfo(root).canonicalFilePath();
  return visit;
}

}  // namespace

const QSet<QString>& FolderDigest::skippedEntryNames() {
  static const QSet<QString> names{QStringLiteral(".git"),         QStringLiteral(".svn"),
                                   QStringLiteral("node_modules"), QStringLiteral("vendor"),
                                   QStringLiteral("DerivedData"),  QStringLiteral("__pycache__"),
                                   QStringLiteral(".build"),       QStringLiteral("dist"),
                                   QStringLiteral(".next"),        QStringLiteral("build")};
  return names;
}

std::optional<QStringList> FolderDigest::gitListFiles(const QString& folder) {
  const std::optional<QByteArray> output = folderScanRunGit(
      folderScanRoot(folder),
      QStringList{QStringLiteral("ls-files"), QStringLiteral("--cached"),
                  QStringLiteral("--others"), QStringLiteral("--exclude-standard")} +
          folderScanOwnFilesLeftOut());
  if (!output) return std::nullopt;
  QStringList files;
  for (const QString& line : strictUtf8(*output).value_or(QString()).split(u'\n')) {
    QStringView trimmed(line);
    while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t'))
      trimmed = trimmed.sliced(1);
    while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t'))
      trimmed.chop(1);
    if (!trimmed.isEmpty()) files.append(trimmed.toString());
  }
  if (files.isEmpty()) return std::nullopt;
  return files;
}

QStringList FolderDigest::gitStatusLines(const QString& folder) {
  const std::optional<QByteArray> output = folderScanRunGit(
      folderScanRoot(folder), QStringList{QStringLiteral("status"), QStringLiteral("--short"),
                                          QStringLiteral("--ignore-submodules=all"),
                                          QStringLiteral("--untracked-files=normal")} +
                                  folderScanOwnFilesLeftOut());
  if (!output) return {};
  QStringList lines = strictUtf8(*output).value_or(QString()).split(u'\n', Qt::SkipEmptyParts);
  if (lines.size() > ChatEngineTimings::gitStatusLineLimit)
    lines.resize(ChatEngineTimings::gitStatusLineLimit);
  return lines;
}

void FolderDigest::walkFolder(const QString& directory, const QString& root, int depth, int limit,
                              QStringList& list) {
  FolderScanVisit visit = folderScanVisit(root);
  if (visit.canonicalRoot.isEmpty()) return;
  visit.limit = limit;
  folderScanWalk(directory, root, depth, visit, list);
}

void FolderDigest::collectChangedFiles(const QString& directory, const QString& root, int depth,
                                       const QDateTime& since, QStringList& list) {
  FolderScanVisit visit = folderScanVisit(root);
  if (visit.canonicalRoot.isEmpty()) return;
  visit.sorted = false;
  visit.changedAfterMSecs = since.toMSecsSinceEpoch();
  folderScanWalk(directory, root, depth, visit, list);
}

FolderFileIndex FolderDigest::refreshFolderIndex(const QString& folder,
                                                 const std::optional<FolderFileIndex>& previous,
                                                 const QDateTime& now) {
  const QString root = folderScanRoot(folder);
  FolderFileIndex index;
  index.builtAt = now;
  const bool recent =
      previous && previous->builtAt.msecsTo(now) <
                      std::chrono::milliseconds(ChatEngineTimings::folderIndexReuseAge).count();

  if (const std::optional<QStringList> listed = gitListFiles(root)) {
    index.paths = recent && previous->isGitRepo ? previous->paths : *listed;
    index.recentChanges = gitStatusLines(root);
    index.isGitRepo = true;
    return index;
  }
  if (recent) {
    QStringList changed;
    collectChangedFiles(root, root, 0, previous->builtAt, changed);
    index.paths = previous->paths;
    if (!changed.isEmpty()) {
      for (const QString& path : std::as_const(changed))
        if (!index.paths.contains(path)) index.paths.append(path);
      std::sort(index.paths.begin(), index.paths.end());
    }
    index.recentChanges = changed;
    return index;
  }
  walkFolder(root, root, 0, ChatEngineTimings::folderWalkFileLimit, index.paths);
  return index;
}
