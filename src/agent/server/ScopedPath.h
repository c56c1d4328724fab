#pragma once

#include "chat/engine/NativeFolderBinding.h"

#include <QString>
#include <QStringList>

#include <optional>

// A path argument of a local action bound to the call's folder scope: made canonical (".."
// taken out, every symbolic link resolved, also for the parts that do not exist yet) and then
// accepted only inside the scope's folder, never inside the credential and app folders of the
// user's home. Stateless; any thread.
namespace ScopedPath {

// The outcome of binding one path: the canonical path and the canonical folder of the scope
// it lies in, or the refusal text for the agent.
struct Bound {
  QString path;
  QString root;
  QString refusal;

  bool ok() const { return refusal.isEmpty(); }
  static Bound accepted(const QString& path, const QString& root) { return {path, root, {}}; }
  static Bound refused(const QString& text) { return {{}, {}, text}; }
};

// `path` with a leading "~" (alone or before "/") replaced by the home folder.
QString expandTilde(const QString& path);
// The canonical form of the user's home folder (HOME, read at call time).
QString canonicalHome();

// The canonical absolute form of `path`: "~" expanded, "." and ".." removed, every symbolic
// link resolved. None when a chain of links is longer than the limit. A path that is not
// absolute comes back cleaned but unresolved, so it never counts as inside a scope.
std::optional<QString> canonicalPath(const QString& path);

// Resolves the links of `path` (absolute, cleaned), also through components that do not exist
// yet; `depth` counts the links followed so far. None beyond the limit.
std::optional<QString> resolveSymlinkedPath(const QString& path, int depth);

// Binds `path` as given (absolute, or beginning with "~") to the scope.
Bound checkPathInScope(const QString& path, const NativeFolderBinding& binding,
                       const QString& home);
// Binds a raw path argument: trimmed of spaces and tabs, a relative path joined onto the
// scope's folder, then checked.
Bound resolveScopedPath(const QString& rawPath, const NativeFolderBinding& binding,
                        const QString& home);

// True when `canonical` lies in a folder no local action may touch whatever its scope: SSH,
// GnuPG and cloud credentials, keyrings (gnome-keyring's "keyring-*" control folders in the
// cache folder too), browser profiles, the app's own folders. Entries of the configuration,
// data and cache folders count both below the home folder and below their XDG folders.
bool isProtectedLocation(const QString& canonical, const QString& home);
// The same locations as absolute paths (cleaned, links not resolved), as they stand now: the
// control folders that exist among them. The shell sandbox hides each one that exists.
QStringList protectedLocations(const QString& home);

// The folders of the home folder, by name, that hold an interpreter's installation
// ("<prefix>/bin/python3"), in the order the spreadsheet reader looks in them.
QStringList interpreterPrefixes();

}  // namespace ScopedPath
