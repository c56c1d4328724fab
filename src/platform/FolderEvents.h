#pragma once

#include "platform/GitIgnoreRules.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;

// The changes below one folder, as the desktop's file events report them: one inotify watch per
// folder, added as folders appear (links are not followed; hidden folders, dependency folders
// such as node_modules and what the folder's .gitignore files leave out are not watched, and
// changes to what they leave out are not reported), and the changed paths gathered into batches
// a short latency apart. The folders that exist at the start are walked and watched on a worker
// thread, so a large tree never holds the caller's thread; `treeWatched` says when that walk is
// done. Lives on the thread that made it, which must run an event loop. inotify cannot replay the
// past: a caller that needs the state before the start scans the folder itself.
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

  // Flags of a batch entry; 0 for an ordinary change.
  static constexpr quint32 mustScanSubdirs = 0x01;  // a folder below could not be watched
  static constexpr quint32 eventsDropped = 0x04;    // the kernel's queue overflowed
  static constexpr quint32 rootChanged = 0x20;      // the root was removed, moved or unmounted

  struct Batch {
    QStringList paths;
    QList<quint32> flags;  // one per path
    quint64 lastEventId = 0;
  };
  // Event ids of all streams come from one counter seeded from the clock, so ids of a later
  // run are larger; the id of the latest event so far.
  static quint64 currentEventId();

  // Folders whose content never matters to a watcher of documents: packages and environments
  // that tools install (compared in lower case). Neither they nor anything below is watched.
  static const QStringList& dependencyFolderNames();
  // Whether a folder of this name is left unwatched: hidden, or a dependency folder.
  static bool skipsFolder(const QString& name);

  // Watches `root` at once, then the folders below it from a worker thread.
  Started start(const QString& root);
  void stop();
  bool isWatching() const { return fd_ >= 0; }
  QString root() const { return root_; }
  // How many folders are watched now.
  int watchCount() const;

 signals:
  // The absolute paths that changed, in the order seen, each once per batch.
  void batch(const QStringList& paths);
  // The same batch with its flags and the id of its last event.
  void events(const FolderEvents::Batch& batch);
  // The folders that existed at the start are watched now (or noted as unwatchable).
  void treeWatched();

 private:
  struct Watches;

  void readEvents();
  void addTree(const QString& folder);
  // Notes every entry below a folder that has just arrived.
  void noteContents(const QString& folder);
  // The entries below `folder` that are not left out, folders first and then what they hold;
  // `levels` are the .gitignore files down to `folder`'s own. Runs on any thread.
  static void listContents(Watches& watches, const QString& folder,
                           const QList<GitIgnoreRules::Level>& levels, QStringList* into);
  // Watches `folders` (the subfolders in one folder's listing) and the folders below them, where
  // they are not left out; `levels` are the .gitignore files down to that folder's own. The ones
  // that could not be watched go to `unwatched`. Runs on any thread.
  static void watchBelow(Watches& watches, const QStringList& folders,
                         const QList<GitIgnoreRules::Level>& levels, QStringList* unwatched);
  // After a change of a folder's .gitignore, over `folders` of its listing: the folders below
  // that it now leaves out lose their watches, and those it brings back are watched and go to
  // `arrived`. Runs on any thread.
  static void rewatchBelow(Watches& watches, const QStringList& folders,
                           const QList<GitIgnoreRules::Level>& levels, QStringList* arrived,
                           QStringList* unwatched);
  // A folder whose watch was just added, listed after it so that nothing made in it meanwhile
  // goes unseen, its .gitignore read from that listing (one written meanwhile is a change the
  // watch reports) and kept before anything below it is watched: its subfolders and the levels
  // below it, or none when the watches were closed meanwhile.
  struct Watched {
    QStringList folders;
    QList<GitIgnoreRules::Level> levels;
  };
  static std::optional<Watched> listWatched(Watches& watches, const QString& folder,
                                            const QList<GitIgnoreRules::Level>& levels);
  // Reads `folder`'s .gitignore again and, when it says something new, walks the folders below
  // it again off this thread.
  void reloadIgnoreFile(const QString& folder);
  void note(const QString& path, quint32 flags);
  void deliver();

  int latencyMSecs_;
  int fd_ = -1;
  QString root_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* latency_;
  // The queue's descriptor and the watched folders, shared with the walk under way.
  std::shared_ptr<Watches> watches_;
  int rootWatch_ = -1;
  QStringList pending_;
  QList<quint32> pendingFlags_;
  QHash<QString, qsizetype> pendingIndex_;
  quint64 pendingLastId_ = 0;
};
