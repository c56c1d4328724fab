#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTimer;

// The changes below one folder, as the desktop's file events report them: one inotify watch per
// folder, added as folders appear (links are not followed, hidden folders are not watched), and
// the changed paths gathered into batches a short latency apart. Lives on the thread that made
// it, which must run an event loop. inotify cannot replay the past: a caller that needs the
// state before the start scans the folder itself.
class FolderEvents : public QObject {
  Q_OBJECT

 public:
  static constexpr int defaultLatencyMSecs = 300;

  explicit FolderEvents(int latencyMSecs = defaultLatencyMSecs, QObject* parent = nullptr);
  ~FolderEvents() override;
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;

  // Why a start failed: the event queue itself could not be made (the user's instance limit),
  // or the root's watch could not be added (the watch limit, permissions, a missing folder).
  enum class Failure { none, creating, watching };
  struct Started {
    Failure failure = Failure::none;
    QString reason;  // the system's words, empty on success
    explicit operator bool() const { return failure == Failure::none; }
  };

  // Watches `root` and the non-hidden folders below it.
  Started start(const QString& root);
  void stop();
  bool isWatching() const { return fd_ >= 0; }
  QString root() const { return root_; }
  // How many folders are watched now.
  int watchCount() const { return int(folders_.size()); }

 signals:
  // The absolute paths that changed, in the order seen, each once per batch.
  void batch(const QStringList& paths);

 private:
  void readEvents();
  void addTree(const QString& folder);
  void deliver();

  int latencyMSecs_;
  int fd_ = -1;
  QString root_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* latency_;
  QHash<int, QString> folders_;
  QStringList pending_;
  QSet<QString> pendingSet_;
};
