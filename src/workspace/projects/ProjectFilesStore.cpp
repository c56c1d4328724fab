#include "workspace/projects/ProjectFilesStore.h"

#include "core/Background.h"
#include "workspace/projects/ProjectFiles.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct FolderId {
  dev_t device;
  ino_t inode;
  friend bool operator==(const FolderId&, const FolderId&) = default;
};

size_t qHash(const FolderId& id, size_t seed = 0) {
  return ::qHash(quint64(id.device), seed) ^ ::qHash(quint64(id.inode), seed);
}

bool insideRoot(const QString& root, const QString& path) {
  return path == root || (path.startsWith(root) && path.at(root.size()) == QLatin1Char('/'));
}

}  // namespace

const QStringList& ProjectFilesStore::skippedFolderNames() {
  static const QStringList names = {
      QStringLiteral(".velto"),       QStringLiteral(".git"),        QStringLiteral(".svn"),
      QStringLiteral("node_modules"), QStringLiteral("__pycache__"), QStringLiteral(".venv"),
      QStringLiteral("venv"),         QStringLiteral("build"),       QStringLiteral("dist"),
      QStringLiteral(".build"),       QStringLiteral("Pods"),        QStringLiteral(".idea"),
      QStringLiteral(".vscode"),      QStringLiteral("DerivedData")};
  return names;
}

ProjectFilesStore::ProjectFilesStore(SummaryReader summaries, QObject* parent)
    : QObject(parent), summaries_(std::move(summaries)) {}

qsizetype ProjectFilesStore::summarizedCount() const {
  return std::count_if(items_.begin(), items_.end(), [](const ProjectFileItem& item) {
    return item.summary && !item.summary->isEmpty();
  });
}

void ProjectFilesStore::load(const QString& folder, bool force) {
  if (folder.isEmpty()) {
    ++generation_;
    items_.clear();
    total_ = 0;
    truncated_ = false;
    isLoading_ = false;
    loadedFolder_.reset();
    emit changed();
    return;
  }
  if (!force && loadedFolder_ == folder) return;
  const qint64 generation = ++generation_;
  loadedFolder_ = folder;
  isLoading_ = true;
  emit changed();
  runInBackground(
      BackgroundPool::ui, this,
      [folder, summaries = summaries_] {
        Walk walk = walkFolder(folder);
        const QHash<QString, QString> known =
            summaries ? summaries(ProjectFiles::expandTilde(folder)) : QHash<QString, QString>();
        if (!known.isEmpty()) {
          for (ProjectFileItem& item : walk.files) {
            const QString summary = known.value(item.rel);
            if (!summary.isEmpty()) item.summary = summary;
          }
        }
        return walk;
      },
      [this, generation](Walk walk) {
        if (generation_ != generation) return;
        items_ = walk.files;
        truncated_ = walk.truncated;
        total_ = walk.total;
        isLoading_ = false;
        emit changed();
      });
}

ProjectFilesStore::Walk ProjectFilesStore::walkFolder(const QString& folder) {
  Walk walk;
  const QString root = ProjectFiles::expandTilde(folder);
  const QByteArray encodedRoot = QFile::encodeName(root);
  struct stat rootInfo {};
  if (root.isEmpty() || ::stat(encodedRoot.constData(), &rootInfo) != 0) return walk;
  // Links may point anywhere; only those that stay inside the folder's real place are walked.
  char* real = ::realpath(encodedRoot.constData(), nullptr);
  const QString realRoot = real ? QFile::decodeName(real) : root;
  ::free(real);
  const QSet<QString> skipped(skippedFolderNames().begin(), skippedFolderNames().end());
  QSet<FolderId> visited{{rootInfo.st_dev, rootInfo.st_ino}};

  QList<std::pair<qint64, ProjectFileItem>> found;
  QList<QString> stack{QString()};
  while (!stack.isEmpty()) {
    const QString dir = stack.takeLast();
    const QString absDir = dir.isEmpty() ? root : root + QLatin1Char('/') + dir;
    DIR* handle = ::opendir(QFile::encodeName(absDir).constData());
    if (!handle) continue;
    const int dirFd = ::dirfd(handle);
    while (const dirent* entry = ::readdir(handle)) {
      if (entry->d_name[0] == '.') continue;
      const QString name = QFile::decodeName(entry->d_name);
      struct stat info {};
      if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const QString rel = dir.isEmpty() ? name : dir + QLatin1Char('/') + name;
      const QString abs = absDir + QLatin1Char('/') + name;
      if (S_ISLNK(info.st_mode)) {
        const QByteArray encoded = QFile::encodeName(abs);
        char* target = ::realpath(encoded.constData(), nullptr);
        if (!target) continue;
        const QString resolved = QFile::decodeName(target);
        ::free(target);
        if (!insideRoot(realRoot, resolved)) continue;
        if (::stat(encoded.constData(), &info) != 0) continue;
      }
      if (S_ISDIR(info.st_mode)) {
        if (skipped.contains(name)) continue;
        const FolderId id{info.st_dev, info.st_ino};
        if (visited.contains(id)) continue;
        visited.insert(id);
        stack.append(rel);
        continue;
      }
      // Pipes, sockets and devices are no files to open: a pipe's preview would wait for a
      // writer.
      if (!S_ISREG(info.st_mode)) continue;
      ++walk.total;
      ProjectFileItem item;
      item.rel = rel;
      item.abs = abs;
      item.size = qint64(info.st_size);
      const qint64 msecs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
      item.mtime = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
      found.append({msecs, std::move(item)});
    }
    ::closedir(handle);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  walk.truncated = found.size() > listingCap;
  const qsizetype kept = std::min(found.size(), listingCap);
  walk.files.reserve(kept);
  for (qsizetype i = 0; i < kept; ++i) walk.files.append(std::move(found[i].second));
  return walk;
}
