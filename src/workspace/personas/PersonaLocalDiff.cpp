#include "workspace/personas/PersonaLocalDiff.h"

#include <QJsonArray>

#include <algorithm>

namespace PersonaLocalDiff {

const QStringList& reportedSkipReasons() {
  static const QStringList reasons{"secret", "office_temp", "unsupported_type", "too_large",
                                   "empty"};
  return reasons;
}

bool pathLess(const QString& a, const QString& b) {
  // Surrogate pairs sort by code point when compared as UCS-4.
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = a[i].unicode();
    const char16_t y = b[i].unicode();
    if (x == y) continue;
    const bool xs = QChar::isSurrogate(x);
    const bool ys = QChar::isSurrogate(y);
    if (xs != ys) return xs ? false : true;
    return x < y;
  }
  return a.size() < b.size();
}

void sortPaths(QStringList& paths) {
  std::sort(paths.begin(), paths.end(), pathLess);
}

bool isUnderAnyFolder(const QString& path, const QStringList& folders) {
  for (const QString& folder : folders) {
    if (path.size() > folder.size() && path.startsWith(folder) &&
        path[folder.size()] == QLatin1Char('/'))
      return true;
  }
  return false;
}

namespace {

// The scanner's walk order: depth-first, each folder's names ascending, a folder before its
// contents.
bool walkLess(const QString& a, const QString& b) {
  const QStringList left = a.split(QLatin1Char('/'));
  const QStringList right = b.split(QLatin1Char('/'));
  for (qsizetype i = 0; i < std::min(left.size(), right.size()); ++i) {
    if (left[i] == right[i]) continue;
    return pathLess(left[i], right[i]);
  }
  return left.size() < right.size();
}

}  // namespace

bool Unreached::contains(const QString& path) const {
  if (isUnderAnyFolder(path, unreadableDirs)) return true;
  // What a capped walk never reached comes after the last entry it took.
  return capStoppedAfter && walkLess(*capStoppedAfter, path);
}

QStringList changedByStat(const PersonaLocalStats& stats, const PersonaLocalFiles& ledgerFiles) {
  QStringList changed;
  for (auto it = stats.cbegin(); it != stats.cend(); ++it) {
    const auto known = ledgerFiles.constFind(it.key());
    if (known == ledgerFiles.cend() || known->size != it->size || !(known->mtime == it->mtime))
      changed.append(it.key());
  }
  sortPaths(changed);
  return changed;
}

std::pair<QStringList, QStringList> splitStable(const PersonaLocalStats& first,
                                                const PersonaLocalStats& second) {
  QStringList stable;
  QStringList moving;
  for (auto it = first.cbegin(); it != first.cend(); ++it) {
    const auto again = second.constFind(it.key());
    (again != second.cend() && *again == *it ? stable : moving).append(it.key());
  }
  sortPaths(stable);
  sortPaths(moving);
  return {stable, moving};
}

Plan makePlan(bool full, const PersonaLocalFiles& ledgerFiles, const PersonaLocalStats& stats,
              const QHash<QString, QString>& hashes, const QSet<QString>& unstable,
              const Unreached& unreached) {
  PersonaLocalFiles next;
  next.reserve(stats.size());
  for (auto it = stats.cbegin(); it != stats.cend(); ++it) {
    const auto digest = hashes.constFind(it.key());
    if (digest != hashes.cend()) {
      next.insert(it.key(), {it->size, it->mtime, *digest});
      continue;
    }
    const auto known = ledgerFiles.constFind(it.key());
    if (known == ledgerFiles.cend()) continue;
    if (unstable.contains(it.key()) || (known->size == it->size && known->mtime == it->mtime))
      next.insert(it.key(), *known);
  }
  for (auto it = ledgerFiles.cbegin(); it != ledgerFiles.cend(); ++it) {
    if (!stats.contains(it.key()) && unreached.contains(it.key())) next.insert(it.key(), *it);
  }
  Plan plan;
  plan.full = full;
  if (full) {
    if (next.size() <= fullFileCap) {
      plan.files = next;
    } else {
      QStringList order = next.keys();
      std::sort(order.begin(), order.end(), [&next](const QString& a, const QString& b) {
        const double ma = next.value(a).mtime;
        const double mb = next.value(b).mtime;
        if (ma != mb) return ma > mb;
        return pathLess(a, b);
      });
      for (qsizetype i = 0; i < fullFileCap; ++i) plan.files.insert(order[i], next.value(order[i]));
      plan.truncated = int(next.size() - fullFileCap);
    }
    plan.nextStore = plan.files;
    return plan;
  }
  PersonaLocalFiles store = ledgerFiles;
  for (auto it = next.cbegin(); it != next.cend(); ++it) {
    const auto known = ledgerFiles.constFind(it.key());
    if (known == ledgerFiles.cend() || known->sha256 != it->sha256)
      plan.files.insert(it.key(), *it);
    store.insert(it.key(), *it);
  }
  for (auto it = ledgerFiles.cbegin(); it != ledgerFiles.cend(); ++it) {
    if (stats.contains(it.key()) || unreached.contains(it.key())) continue;
    plan.removed.append(it.key());
    store.remove(it.key());
  }
  sortPaths(plan.removed);
  plan.nextStore = store;
  return plan;
}

namespace {

// Reasons that say the file is never uploadable; such files go out as counts, not names.
bool skipIsNamed(const QString& reason) {
  static const QStringList unnamed{"secret", "office_temp", "unsupported_type"};
  return !unnamed.contains(reason);
}

QList<SkipEntry> skipList(const PersonaLocalSkips& skips) {
  QStringList paths;
  for (auto it = skips.cbegin(); it != skips.cend(); ++it)
    if (skipIsNamed(it->reason)) paths.append(it.key());
  sortPaths(paths);
  QList<SkipEntry> list;
  for (const QString& path : paths) {
    if (list.size() == skipCap) break;
    list.append({path, skips.value(path).reason});
  }
  return list;
}

}  // namespace

SkipDiff diffSkipped(bool full, const PersonaLocalSkips& ledgerSkipped,
                     const PersonaLocalSkips& scanSkipped, const Unreached& unreached) {
  PersonaLocalSkips current;
  for (auto it = scanSkipped.cbegin(); it != scanSkipped.cend(); ++it)
    if (reportedSkipReasons().contains(it->reason)) current.insert(it.key(), *it);
  for (auto it = ledgerSkipped.cbegin(); it != ledgerSkipped.cend(); ++it)
    if (!current.contains(it.key()) && unreached.contains(it.key())) current.insert(it.key(), *it);
  SkipDiff diff;
  diff.total = int(current.size());
  diff.next = current;
  for (const PersonaLocalSkippedState& skip : std::as_const(current))
    if (!skipIsNamed(skip.reason)) ++diff.counts[skip.reason];
  if (full) {
    diff.list = skipList(current);
    return diff;
  }
  PersonaLocalSkips changed;
  for (auto it = current.cbegin(); it != current.cend(); ++it) {
    const auto known = ledgerSkipped.constFind(it.key());
    if (known == ledgerSkipped.cend() || !(*known == *it)) changed.insert(it.key(), *it);
  }
  diff.list = skipList(changed);
  for (auto it = ledgerSkipped.cbegin(); it != ledgerSkipped.cend(); ++it)
    if (!current.contains(it.key()) && skipIsNamed(it->reason)) diff.resolved.append(it.key());
  sortPaths(diff.resolved);
  return diff;
}

void completePlan(Plan& plan, const SkipDiff& skips) {
  plan.clientSkipped = skips.list;
  plan.clientSkippedTotal = skips.total;
  plan.clientSkippedCounts = skips.counts;
  plan.nextSkipped = skips.next;
  if (plan.full) return;
  QSet<QString> seen(plan.removed.cbegin(), plan.removed.cend());
  for (const QString& path : skips.resolved)
    if (!seen.contains(path)) plan.removed.append(path);
  sortPaths(plan.removed);
}

QJsonObject Plan::requestBody() const {
  QStringList paths = files.keys();
  sortPaths(paths);
  QJsonArray fileList;
  for (const QString& path : paths) {
    const PersonaLocalFileState& state = files[path];
    fileList.append(QJsonObject{{QStringLiteral("rel_path"), path},
                                {QStringLiteral("size"), state.size},
                                {QStringLiteral("sha256"), state.sha256},
                                {QStringLiteral("mtime"), state.mtime}});
  }
  QJsonArray skipList;
  for (const SkipEntry& skip : clientSkipped)
    skipList.append(QJsonObject{{QStringLiteral("rel_path"), skip.rel},
                                {QStringLiteral("reason"), skip.reason}});
  QJsonObject body{{QStringLiteral("full"), full}, {QStringLiteral("files"), fileList}};
  if (full) {
    body.insert(QStringLiteral("client_skipped"), skipList);
    body.insert(QStringLiteral("client_skipped_total"), clientSkippedTotal);
    if (!clientSkippedCounts.isEmpty()) {
      QJsonObject counts;
      for (auto it = clientSkippedCounts.cbegin(); it != clientSkippedCounts.cend(); ++it)
        counts.insert(it.key(), it.value());
      body.insert(QStringLiteral("client_skipped_counts"), counts);
    }
  } else {
    body.insert(QStringLiteral("removed"), QJsonArray::fromStringList(removed));
    if (!skipList.isEmpty()) body.insert(QStringLiteral("client_skipped"), skipList);
  }
  return body;
}

}  // namespace PersonaLocalDiff
