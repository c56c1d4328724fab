#pragma once

#include "workspace/personas/PersonaLocalRecords.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <utility>

// What one round reports, from the scan, the ledger and the fresh digests. Pure.
namespace PersonaLocalDiff {

inline constexpr int fullFileCap = 20000;
inline constexpr int skipCap = 500;
const QStringList& reportedSkipReasons();

struct SkipEntry {
  QString rel;
  QString reason;
  bool operator==(const SkipEntry&) const = default;
};

struct Plan {
  PersonaLocalFiles files;
  QStringList removed;
  bool full = false;
  PersonaLocalFiles nextStore;
  int truncated = 0;
  QList<SkipEntry> clientSkipped;
  int clientSkippedTotal = 0;
  // Files of a kind that is never uploaded (secrets, office lock files, other types) are
  // reported by reason as counts only: their names stay on this computer.
  QMap<QString, int> clientSkippedCounts;
  PersonaLocalSkips nextSkipped;
  bool operator==(const Plan&) const = default;

  QJsonObject requestBody() const;
};

struct SkipDiff {
  QList<SkipEntry> list;
  int total = 0;
  QMap<QString, int> counts;
  QStringList resolved;
  PersonaLocalSkips next;
};

// What a round must not count as gone: folders the scan could not read, and (after a walk that
// stopped at its entry cap) whatever the walk never reached.
struct Unreached {
  QStringList unreadableDirs;
  // The last entry the capped walk took; none when the walk was complete.
  std::optional<QString> capStoppedAfter;
  bool contains(const QString& path) const;
};

bool isUnderAnyFolder(const QString& path, const QStringList& folders);
// Code-point order of composed texts (QString's `<` orders UTF-16 units).
bool pathLess(const QString& a, const QString& b);
void sortPaths(QStringList& paths);

QStringList changedByStat(const PersonaLocalStats& stats, const PersonaLocalFiles& ledgerFiles);
std::pair<QStringList, QStringList> splitStable(const PersonaLocalStats& first,
                                                const PersonaLocalStats& second);
Plan makePlan(bool full, const PersonaLocalFiles& ledgerFiles, const PersonaLocalStats& stats,
              const QHash<QString, QString>& hashes, const QSet<QString>& unstable,
              const Unreached& unreached);
SkipDiff diffSkipped(bool full, const PersonaLocalSkips& ledgerSkipped,
                     const PersonaLocalSkips& scanSkipped, const Unreached& unreached);
// The round's plan: the skip part filled in, and in an incremental round the resolved skips
// joined to the removals.
void completePlan(Plan& plan, const SkipDiff& skips);

}  // namespace PersonaLocalDiff
