#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// One listed file of a project folder.
struct ProjectFileItem {
  QString rel;
  QString abs;
  qint64 size = 0;
  QDateTime mtime;  // invalid when the file system reports none
  std::optional<QString> summary;
  friend bool operator==(const ProjectFileItem&, const ProjectFileItem&) = default;
};

// The files of a project's bound folder as its list shows them: newest first, at most
// `listingCap`, hidden entries and build, dependency and version-control folders left out,
// each with the agent's summary from the folder's summary index. The walk runs on a worker
// thread; only the newest request's result is applied. Each host view owns its own store.
class ProjectFilesStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
  Q_PROPERTY(qint64 total READ total NOTIFY changed)
  Q_PROPERTY(bool truncated READ truncated NOTIFY changed)

 public:
  struct Walk {
    QList<ProjectFileItem> files;
    bool truncated = false;
    qint64 total = 0;
  };
  // Reads the folder's summaries (relative path to non-empty text); off the main thread.
  using SummaryReader = std::function<QHash<QString, QString>(const QString& folder)>;

  static constexpr qsizetype listingCap = 400;
  static const QStringList& skippedFolderNames();

  explicit ProjectFilesStore(SummaryReader summaries = {}, QObject* parent = nullptr);

  const QList<ProjectFileItem>& items() const { return items_; }
  bool truncated() const { return truncated_; }
  qint64 total() const { return total_; }
  bool isLoading() const { return isLoading_; }
  std::optional<QString> loadedFolder() const { return loadedFolder_; }
  qsizetype summarizedCount() const;

  // Lists `folder` (empty: clears the list); a folder already loaded is skipped unless forced.
  void load(const QString& folder, bool force);

  // The listing itself: never leaves the folder through a link and visits each folder once.
  static Walk walkFolder(const QString& folder);

 signals:
  void changed();

 private:
  SummaryReader summaries_;
  QList<ProjectFileItem> items_;
  bool truncated_ = false;
  qint64 total_ = 0;
  bool isLoading_ = false;
  qint64 generation_ = 0;
  std::optional<QString> loadedFolder_;
};
