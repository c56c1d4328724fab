#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// What a process costs in memory, from the kernel's summary of its mappings
// (/proc/<pid>/smaps_rollup): its proportional share of every page it maps (PSS), and the pages
// only it maps (Private_Clean + Private_Dirty), and of those the written ones (Private_Dirty:
// heap, stacks, relocated data), which other processes mapping the same libraries do not change.
// In KiB.
struct ProcessMemory {
  long long pssKiB = 0;
  long long privateKiB = 0;
  long long privateDirtyKiB = 0;

  ProcessMemory& operator+=(const ProcessMemory& other) {
    pssKiB += other.pssKiB;
    privateKiB += other.privateKiB;
    privateDirtyKiB += other.privateDirtyKiB;
    return *this;
  }

  // The text of an smaps_rollup file; none when it has no readable "Pss:" line.
  static std::optional<ProcessMemory> parseRollup(const QByteArray& rollup);
  // This process; none where /proc cannot tell.
  static std::optional<ProcessMemory> ofSelf();
  static std::optional<ProcessMemory> ofProcess(qint64 pid);
  // The process and every process descended from it, summed; none when the process itself
  // cannot be read. A descendant that ends meanwhile is left out.
  static std::optional<ProcessMemory> ofTree(qint64 pid);
  // The processes descended from `pid` (children, their children, ...), from /proc.
  static QList<qint64> descendants(qint64 pid);
};
