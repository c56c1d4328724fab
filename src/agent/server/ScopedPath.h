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

// True when `canonical` is, or lies in, a place that runs at the next login or terminal outside
// every sandbox: the shell start-up files, autostart entries, systemd user units, session
// environment files, `~/bin` and `~/.local/bin` (a login shell puts them ahead of the system's
// tools on PATH), every other folder of commands in the home (`homePathFolders`), the
// interpreters' installations the spreadsheet reader looks in (`interpreterPrefixes`), desktop
// entries and the default applications. Entries of the configuration and data folders count
// below the home folder and below their XDG folders. Reading them stays allowed; nothing may
// change them.
bool isLoginStartLocation(const QString& canonical, const QString& home);
// The same places as absolute paths (cleaned, links not resolved), whether or not they exist.
QStringList loginStartLocations(const QString& home);
// Queues the read of the login shell's PATH for `home` (see `homePathFolders`) on the blocking
// pool when none is known for its start-up files as they stand; returns at once. The app starts
// it at launch, so the first action finds it done.
void startLoginPathRead(const QString& home);
// Whether a read for `home`'s start-up files as they stand has been queued (or is done).
bool loginPathReadStarted(const QString& home);
// The folders of commands that lie in the home folder (not the home folder itself), cleaned,
// links not resolved, whether or not they exist: every folder on this process's PATH and on the
// PATH the user's login shell ends its start-up with (read with `home` as HOME once, and again
// when one of its start-up files changed, on the blocking pool and for at most a few seconds;
// only a caller off the main thread waits for it), and the tool chains' usual ones before they
// are on it (`go/bin`, `.cargo/bin`, `.npm-global/bin`, `node_modules/.bin` at the home's top,
// `.local/share/<tool>/bin`). Whatever is put there runs by its name from the user's next shell.
QStringList homePathFolders(const QString& home);

// True when `canonical` is, or lies in, an entry of a folder from which git or direnv runs code
// when the user next works there, at any depth: `.git` itself (a folder or a "gitdir:" file),
// its `config*` files and `hooks`, `.gitmodules`, `.envrc` and `.direnv`. Nothing may change
// them in any bound folder; reading stays allowed.
bool isFolderHookLocation(const QString& canonical);
// The names of those entries in a folder (`.git` whole, for the sandbox's own git as well).
QStringList folderHookNames();

// The folders of the home folder, by name, that hold an interpreter's installation
// ("<prefix>/bin/python3"), in the order the spreadsheet reader looks in them.
QStringList interpreterPrefixes();

}  // namespace ScopedPath
