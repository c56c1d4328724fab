#pragma once

#include <QString>

// The folders that never become a project's or a session's bound folder: the root and the
// system's top folders that hold other programs' live state (display and agent sockets in
// /tmp, the runtime folders, devices). Bound read-write, they would lay the host's over what
// the agent's sandbox keeps private.
namespace SystemFolders {

// Whether `path` names "/", /tmp, /run, /var, /dev, /proc or /sys, as written (cleaned) or
// with its links resolved.
bool isSystemTopFolder(const QString& path);

}  // namespace SystemFolders
