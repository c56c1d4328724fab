#pragma once

#include <QString>

// Every folder the app uses is resolved here, from HOME and the XDG variables at the
// time of the call, so that tests running in a temporary HOME never touch the real ones.
struct Paths {
  // The user's home folder.
  static QString home();
  // The hidden configuration folder `~/.corvan_client` (identity and avatars).
  static QString configDirectory();
  // The application-support folder: `$XDG_DATA_HOME/Velto` (default `~/.local/share/Velto`).
  static QString appSupportDirectory();
  // The log folder: `$XDG_STATE_HOME/Corvana` (default `~/.local/state/Corvana`).
  static QString logDirectory();
  // The app's cache folder: `$XDG_CACHE_HOME/Velto` (default `~/.cache/Velto`); files there
  // can be made again and may be removed at any time.
  static QString cacheDirectory();
  // The user's Downloads folder, made when missing (a save panel pointed at a missing folder
  // opens in the process's working folder instead); the home folder when it cannot be made.
  static QString downloadsDirectory();
  // A private (0700) folder for temporary working files, under `$XDG_RUNTIME_DIR` when set,
  // else under the cache folder; created on demand. Empty when it cannot be created.
  static QString privateTempDirectory();
  // Where that folder lies, without making it.
  static QString privateTempLocation();
  // Creates `path` with its parents and restricts it to the owner; returns whether it exists.
  static bool ensurePrivateDirectory(const QString& path);
};
