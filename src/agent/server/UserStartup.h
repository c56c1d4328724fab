#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the user's start-up entries and shells name, read from the user's own files as they stand:
// the start-up files and folders themselves, the files their entries run or source, and the
// folders on PATH each installed shell builds. Both are kept until one of the files they were
// read from changes (its time, size or inode), never for a time. Any thread.
namespace UserStartup {

// A file or folder (with all below it) and the sentence that tells the user what runs it.
struct Place {
  QString path;  // absolute, its folders' links resolved, or as written; a bare name for a command
  QString why;
  // `path` is a glob a shell text holds: it names every file it matches now or later.
  bool pattern = false;
  // Whether this place names `path` itself: the same path, or one the glob matches.
  bool names(const QString& path) const;
};

struct Entries {
  // The start-up files and folders themselves: the shells' start-up files, autostart, systemd
  // user units, menu entries, the session's environment files, the desktop's launchers, the
  // interpreter installations the spreadsheet reader uses. A link among them counts at its target
  // too.
  QList<Place> places;
  // The files an entry runs (the program and, for an interpreter, its first path argument) or a
  // shell start-up file sources.
  QList<Place> programs;
  // The names an entry runs through PATH, without a folder.
  QList<Place> commands;
  // The folders an entry names (a path argument, `-C dir`, `cd dir`, its working folder): what
  // lies directly in one is a file the command may read and run (a Makefile, a script).
  QList<Place> folders;
  // The shells' start-up files and what they source, which a PATH read depends on.
  QStringList shellFiles;
};

// The entries of `home` (canonical), with `XDG_CONFIG_HOME` and `XDG_DATA_HOME` as they are now.
Entries entries(const QString& home);

// What a shell text (a git alias, a hook) names when it runs in `cwd`: the files it runs or names,
// the folders it names and the commands it runs through PATH, read as for a start-up entry.
struct Named {
  QList<Place> programs;
  QList<Place> folders;
  QList<Place> commands;
};
Named shellTextNames(const QString& text, const QString& cwd, const QString& home,
                     const QString& why);

// The PATH one of the user's shells ends its start-up with.
struct ShellPath {
  QString shell;  // as the user knows it: "bash", "zsh", "fish", "sh", or the desktop session's
  // Whether it was read. Not yet, or its read failed: every folder counts as on it.
  bool known = false;
  QStringList folders;   // the absolute entries ("~" and "$HOME" taken as the home), links resolved
  QStringList relative;  // the relative ones, cleaned, leading ".." dropped: below any folder; ""
                         // (".", an empty entry) is every folder
};

// Queues the reads of every installed shell (bash and zsh as login and interactive shells, bash
// also as a terminal's non-login one, fish, `sh -l`) for `home`'s start-up files as they stand,
// when none is known or one failed. Returns at once.
void startPathReads(const QString& home);
// Whether reads for `home`'s start-up files as they stand have been queued (or are done).
bool pathReadsStarted(const QString& home);
// The PATHs of `home`'s shells, and this process's own. Off the main thread it waits for the
// reads (a shell that does not end within a minute is killed and its PATH stays unknown); on the
// main thread a read not done yet is unknown.
QList<ShellPath> shellPaths(const QString& home);

// The folders of commands that count before they are on PATH: `~/bin`, `~/.local/bin` (Debian's
// `~/.profile` puts them on it once they exist) and the tool chains' (`go/bin`, `.cargo/bin`,
// `.npm-global/bin`), links resolved.
QStringList usualCommandFolders(const QString& home);

}  // namespace UserStartup
