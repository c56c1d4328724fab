#include "platform/ProcessMemory.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace {

std::optional<ProcessMemory> readRollup(const QString& path) {
  QFile rollup(path);
  if (!rollup.open(QIODevice::ReadOnly)) return std::nullopt;
  // A /proc file reports no size, so it is read whole rather than line by line to its end.
  return ProcessMemory::parseRollup(rollup.readAll());
}

// The parent of `pid` from /proc/<pid>/stat; none for a process that ended or cannot be read.
std::optional<qint64> parentOf(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray line = stat.readAll();
  // The command name in parentheses may hold spaces; the fields count from its end.
  const qsizetype nameEnd = line.lastIndexOf(')');
  if (nameEnd < 0) return std::nullopt;
  const QList<QByteArray> fields = line.mid(nameEnd + 2).split(' ');
  bool ok = false;
  const qint64 parent = fields.value(1).toLongLong(&ok);
  return ok ? std::optional<qint64>(parent) : std::nullopt;
}

}  // namespace

std::optional<ProcessMemory> ProcessMemory::parseRollup(const QByteArray& rollup) {
  std::optional<long long> pss;
  long long privateKiB = 0;
  long long privateDirtyKiB = 0;
  for (const QByteArray& raw : rollup.split('\n')) {
    const QByteArray line = raw.simplified();
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) continue;
    const QByteArray key = line.left(colon);
    if (key != "Pss" && key != "Private_Clean" && key != "Private_Dirty") continue;
    bool ok = false;
    const long long kib = line.mid(colon + 1).trimmed().split(' ').value(0).toLongLong(&ok);
    if (!ok || kib < 0) continue;
    if (key == "Pss")
      pss = kib;
    else
      privateKiB += kib;
    if (key == "Private_Dirty") privateDirtyKiB = kib;
  }
  if (!pss) return std::nullopt;
  return ProcessMemory{*pss, privateKiB, privateDirtyKiB};
}

std::optional<ProcessMemory> ProcessMemory::ofSelf() {
  return readRollup(QStringLiteral("/proc/self/smaps_rollup"));
}

std::optional<ProcessMemory> ProcessMemory::ofProcess(qint64 pid) {
  return readRollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
}

std::optional<ProcessMemory> ProcessMemory::ofTree(qint64 pid) {
  std::optional<ProcessMemory> total = ofProcess(pid);
  if (!total) return std::nullopt;
  for (const qint64 descendant : descendants(pid))
    if (const std::optional<ProcessMemory> memory = ofProcess(descendant)) *total += *memory;
  return total;
}

QList<qint64> ProcessMemory::descendants(qint64 pid) {
  QMultiHash<qint64, qint64> children;
  for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool numeric = false;
    const qint64 process = name.toLongLong(&numeric);
    if (!numeric) continue;
    if (const std::optional<qint64> parent = parentOf(process)) children.insert(*parent, process);
  }
  QList<qint64> found;
  QList<qint64> pending{pid};
  while (!pending.isEmpty()) {
    const qint64 next = pending.takeFirst();
    for (const qint64 child : children.values(next)) {
      found.append(child);
      pending.append(child);
    }
  }
  return found;
}
