#pragma once

#include <QString>

// The folders that never become a project's or a session's bound folder: a folder that holds
// the home folder or other users' homes ("/", /home), and the system's trees with everything
// beneath them (/etc, /usr, /boot, /opt, /srv, /root, /var, /tmp, /dev, /run, /proc, /sys,
// /lib*, /bin, /sbin). Bound read-write they would lay the host's live state over what the
// agent's sandbox keeps private, and a yes to one of them would hand the agent every account's
// files. The user's own home folder and what lies in it never count, wherever the home folder
// is (a home below /tmp, or root's /root). A folder under /media or /mnt stays allowed.
// Nor do the hidden entries at the top of the user's home folder (`~/.config`, `~/.local`,
// `~/.ssh`, every name that begins with a dot) with all beneath them: they hold the user's
// configuration, start-up files and tools, which run outside the agent's sandbox.
namespace SystemFolders {

// Whether `path` is such a folder or lies in one, as written (cleaned) or with its links
// resolved. The user's home folder is HOME, read at call time, and `home` when one is given
// (the home folder a view works with).
bool isSystemFolder(const QString& path, const QString& home = QString());

// Whether `path` is, or lies in, a hidden entry at the top of the user's home folder, as written
// (cleaned) or with its links resolved. The home folder as for `isSystemFolder`.
bool isHiddenHomeEntry(const QString& path, const QString& home = QString());

// Whether `path` is the top folder where the system mounts disks and media (/media, /mnt): one
// yes to it would bind every medium mounted there, other users' ones too.
bool isMediaTop(const QString& path);

}  // namespace SystemFolders
