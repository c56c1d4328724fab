#pragma once

#include "workspace/personas/PersonaLocalRecords.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The picture of one bound folder: files that may be synchronised with their stats, reportable
// skips, unreadable folders, under ignore files and the path filter. Links are never followed,
// and files are opened only beneath the root. Synchronous; any thread.
namespace PersonaFolderScanner {

inline constexpr int entryCap = 200000;
inline constexpr qint64 hashChunk = 1024 * 1024;

struct Result {
  PersonaLocalStats files;
  // The path of each kept file below the root as it is on disk (the key is its composed form).
  QHash<QString, QByteArray> diskPaths;
  QStringList unreadableDirs;
  PersonaLocalSkips clientSkipped;
  bool hitEntryCap = false;
  // The last entry a capped walk took; what comes after it in walk order was never reached.
  std::optional<QString> lastTaken;
};

enum class Status { scanned, rootMissing, permissionDenied };
struct Outcome {
  Status status = Status::rootMissing;
  Result result;
};

Outcome scan(const QString& root, qint64 sizeLimit, int cap = entryCap);
// Fresh stats of the files at these disk paths; those that cannot be read are left out.
PersonaLocalStats statFiles(const QString& root, const QHash<QString, QByteArray>& diskPaths);
// A regular file beneath `root`, opened for reading without following any link on the way
// (openat2 RESOLVE_BENEATH); -1 when it is no such file. The caller closes it.
int openBeneath(const QString& root, const QByteArray& diskPath);
// The size and content time of an open file.
std::optional<PersonaLocalStat> statOf(int fd);
// SHA-256 of the file's bytes (1 MiB at a time), lower-case hex; none when it cannot be read.
std::optional<QString> fileSHA256(const QString& root, const QByteArray& diskPath);

}  // namespace PersonaFolderScanner

// The per-binding ledgers: "binding-<id>.json" in one folder (0700), written atomically (0600).
class PersonaLocalLedgerStore {
 public:
  // Empty directory: the store does nothing and every load is fresh.
  explicit PersonaLocalLedgerStore(QString directory) : directory_(std::move(directory)) {}
  // "persona_local" in the app's data folder.
  static QString defaultDirectory();

  QString directory() const { return directory_; }
  QString fileFor(qint64 bindingId) const;
  PersonaLocalBindingState load(qint64 bindingId, const QString& rootPath) const;
  bool save(const PersonaLocalBindingState& state) const;
  void remove(qint64 bindingId) const;
  void pruneOrphans(const QSet<qint64>& keep) const;

 private:
  QString directory_;
};
