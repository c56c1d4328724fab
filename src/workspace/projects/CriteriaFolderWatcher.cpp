#include "workspace/projects/CriteriaFolderWatcher.h"

#include "core/AppLogger.h"
#include "core/LoggedText.h"
#include "platform/FolderEvents.h"
#include "workspace/projects/CriteriaCandidates.h"
#include "workspace/projects/ProjectFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace {

const QString kWatcherTag = QStringLiteral("Criteria");

QString withoutPrivate(const QString& path) {
  if (path == QLatin1String("/private")) return path;
  if (path.startsWith(QLatin1String("/private/"))) return path.mid(8);
  return path;
}

}  // namespace

QString canonicalFolderPath(const QString& path) {
  const QString expanded = ProjectFiles::expandTilde(path);
  const QString resolved = QFileInfo(expanded).canonicalFilePath();
  // A path that does not exist yet keeps its written form.
  return withoutPrivate(resolved.isEmpty() ? QDir::cleanPath(expanded) : resolved);
}

class CriteriaFolderWatcher::Worker : public QObject {
 public:
  Worker(CriteriaFolderWatcher* owner, int debounceMSecs)
      : owner_(owner), debounceMSecs_(debounceMSecs) {}

  void retarget(const std::optional<QString>& next) {
    if (folder_ && !next) return stop();
    if (folder_ && next && *folder_ == *next) return;
    if (!folder_ && !next) return;
    stop();
    start(*next);
  }

  void stop() {
    if (pending_) pending_->stop();
    if (events_) {
      // A walk of the stopped watch that ends later announces nothing.
      events_->disconnect(this);
      events_->deleteLater();
      events_ = nullptr;
      AppLogger::shared().log(kWatcherTag, QStringLiteral("文件夹监听已停 folder=") +
                                               LoggedText::path(folder_.value_or(QString())));
      emit owner_->watching(QString());
    }
    folder_.reset();
  }

 private:
  void start(const QString& folder) {
    events_ = new FolderEvents(FolderEvents::defaultLatencyMSecs, this);
    const FolderEvents::Started started = events_->start(folder);
    if (!started) {
      delete events_;
      events_ = nullptr;
      const QString line =
          started.failure == FolderEvents::Failure::creating
              ? QStringLiteral("🛑 文件夹监听建不起来 folder=") +
                    LoggedText::path(folder) +
                    QStringLiteral(" —— 在文件管理器/编辑器里改文档将不会被察觉，只能切走再切回来")
              : QStringLiteral("🛑 文件夹监听启动失败 folder=") +
                    LoggedText::path(folder) +
                    QStringLiteral(" —— 可能是系统 inotify 上限或权限，改文档不会被察觉");
      AppLogger::shared().log(kWatcherTag, line, AppLogger::Level::warn,
                              {{QStringLiteral("reason"), started.reason}});
      return;
    }
    connect(events_, &FolderEvents::batch, this,
            [this](const QStringList& paths) { handleEvents(paths); });
    // Saves in the folders that exist now are seen only once the walk below has watched them.
    connect(events_, &FolderEvents::treeWatched, this,
            [this, folder] { emit owner_->watching(folder); });
    folder_ = folder;
    root_ = withoutPrivate(QFileInfo(folder).canonicalFilePath());
    if (root_.isEmpty()) root_ = folder;
    AppLogger::shared().log(
        kWatcherTag, QStringLiteral("文件夹监听已挂上 folder=") + LoggedText::path(folder) +
                         QStringLiteral(" debounce=") +
                         QString::number(debounceMSecs_ / 1000.0, 'f', 1) + QStringLiteral("s"));
  }

  void handleEvents(const QStringList& paths) {
    if (!folder_ || paths.isEmpty()) return;
    QStringList relevant;
    for (const QString& path : paths) {
      // The events name paths below the watched root as it was given; resolve the prefix only.
      const std::optional<QString> rel = relativeTo(root_, withoutPrivate(path));
      if (rel && isRelevant(*rel)) relevant.append(*rel);
    }
    if (relevant.isEmpty()) return;
    if (!pending_) {
      pending_ = new QTimer(this);
      pending_->setSingleShot(true);
      connect(pending_, &QTimer::timeout, this, [this] { fire(); });
    }
    pendingFolder_ = *folder_;
    pendingCount_ = int(relevant.size());
    pendingFirst_ = relevant.first();
    pending_->start(debounceMSecs_);
  }

  void fire() {
    if (!folder_ || *folder_ != pendingFolder_) return;
    AppLogger::shared().log(
        kWatcherTag, QStringLiteral("外部改动触发提炼 folder=") + LoggedText::path(*folder_) +
                         QStringLiteral(" 变动 ") + QString::number(pendingCount_) +
                         QStringLiteral(" 项 首个=") + LoggedText::path(pendingFirst_));
    emit owner_->fired(*folder_, pendingCount_, pendingFirst_);
    if (owner_->trigger_) owner_->trigger_(*folder_);
  }

  CriteriaFolderWatcher* owner_;
  int debounceMSecs_;
  FolderEvents* events_ = nullptr;
  std::optional<QString> folder_;
  QString root_;
  QTimer* pending_ = nullptr;
  QString pendingFolder_;
  int pendingCount_ = 0;
  QString pendingFirst_;
};

CriteriaFolderWatcher::CriteriaFolderWatcher(Trigger trigger, int debounceMSecs, QObject* parent)
    : QObject(parent),
      trigger_(std::move(trigger)),
      thread_(new QThread),
      worker_(new Worker(this, debounceMSecs)) {
  thread_->setObjectName(QStringLiteral("criteria.watcher"));
  worker_->moveToThread(thread_);
  thread_->start();
}

CriteriaFolderWatcher::~CriteriaFolderWatcher() {
  Worker* worker = worker_;
  // The watch and its notifier belong to the watcher's thread; they end there.
  QMetaObject::invokeMethod(
      worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
  delete thread_;
}

void CriteriaFolderWatcher::watch(const std::optional<QString>& folder) {
  std::optional<QString> next;
  if (folder && !folder->isEmpty()) next = canonicalFolderPath(*folder);
  Worker* worker = worker_;
  QMetaObject::invokeMethod(
      worker, [worker, next] { worker->retarget(next); }, Qt::QueuedConnection);
}

bool CriteriaFolderWatcher::isRelevant(const QString& relativePath) {
  if (relativePath.isEmpty() || relativePath == QLatin1String(".velto") ||
      relativePath.startsWith(QLatin1String(".velto/")))
    return false;
  const QStringList parts = relativePath.split(QLatin1Char('/'));
  for (const QString& part : parts)
    if (part.startsWith(QLatin1Char('.'))) return false;
  return CriteriaCandidates::extensions().contains(QFileInfo(relativePath).suffix().toLower());
}

std::optional<QString> CriteriaFolderWatcher::relativeTo(const QString& root, const QString& path) {
  if (path == root) return QString();
  if (path.startsWith(root + QLatin1Char('/'))) return path.mid(root.size() + 1);
  return std::nullopt;
}
