#pragma once

#include <QString>

// Moving an entry to a new name without ever replacing what stands there: renameat2 with
// RENAME_NOREPLACE, or, where the file system refuses that flag (EINVAL, ENOSYS, EOPNOTSUPP: some
// network and FUSE file systems, older kernels), a hard link under the new name and the removal
// of the old one, both beneath the folder descriptors given. A folder cannot be linked, so there
// it is refused (`folderRefused`). Any thread.
namespace RenameWithoutReplacing {

// The failure of a folder on a file system without the exclusive rename; no errno value.
inline constexpr int folderRefused = 0x10000;

// Moves `from` (beneath `fromFolder`, a descriptor or AT_FDCWD) to `to` (beneath `toFolder`).
// 0, an errno value (EEXIST when `to` is taken), or `folderRefused`.
int move(int fromFolder, const char* from, int toFolder, const char* to);

// The text of a failure of `move`: the system's description of an errno value.
QString describe(int error);

// For tests: while one lives, the exclusive rename fails with `error`, as on a file system
// without it. One at a time.
class RefusedForTesting {
 public:
  explicit RefusedForTesting(int error);
  ~RefusedForTesting();
  RefusedForTesting(const RefusedForTesting&) = delete;
  RefusedForTesting& operator=(const RefusedForTesting&) = delete;
};

}  // namespace RenameWithoutReplacing
