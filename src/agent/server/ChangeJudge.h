#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Whether a change the agent makes to the user's files must wait for the user, judged by what
// the changed thing is, read from the files themselves: something the user's own tools (their
// shells, desktop, git, direnv, their own programs) would later run outside every sandbox. The
// same judgement serves the file actions (one path at a time) and a sandboxed run's whole change
// set. Nothing is decided by a search's depth, a count or a time limit: git's layout is found by
// walking every folder above the change, the user's start-up entries are read whole, and a shell
// whose PATH is not known yet counts as putting every folder on it. Any thread; only
// a caller off the main thread waits for the shells' PATH (see `warmUp`).
namespace ChangeJudge {

enum class Kind {
  // An executable file or `#!` script that existed before and that this conversation's runs did
  // not make: changing it, or making such a file executable, changes what the user runs.
  userProgram,
  // Inside a git repository's metadata: a folder git takes as a repository or a worktree's admin
  // folder (found by its layout), or an entry named `.git`.
  gitMetadata,
  // A file git or direnv reads as configuration: the global config and what it includes, what
  // the enclosing repository's config includes, the hooks folder, `.gitmodules`,
  // `.gitattributes`, `.envrc` and `.direnv`.
  gitConfiguration,
  // A start-up file or folder of the user's, or a file one of their start-up entries runs or
  // sources (autostart, menu and desktop entries, systemd user units, the crontab, the shells).
  startupEntry,
  // A new command (an executable file or a link) in a folder on PATH as the user's shells build it.
  pathCommand,
  // A hidden top entry of the home (`~/.anything`, with all below it).
  hiddenHomeEntry,
};

// One entry as a view of the file system shows it.
struct Entry {
  enum class Type { file, folder, link, other };
  Type type = Type::other;
  quint32 mode = 0;  // permission bits
};

// A view of the files: the real one, or the real one with a run's changes laid over it.
class View {
 public:
  virtual ~View() = default;
  // lstat-like: the entry itself, a link as a link; none when missing.
  virtual std::optional<Entry> entry(const QString& path) const = 0;
  // The first bytes of a file.
  virtual QByteArray head(const QString& path, qsizetype bytes) const = 0;
  // A small text file whole, at most `maxBytes` of it.
  virtual QByteArray read(const QString& path, qsizetype maxBytes) const = 0;
};

// The host file system as it is. A read follows a link, as a program reading the file would; it
// reads regular files only (never waits on a pipe or a device).
class RealView : public View {
 public:
  std::optional<Entry> entry(const QString& path) const override;
  QByteArray head(const QString& path, qsizetype bytes) const override;
  QByteArray read(const QString& path, qsizetype maxBytes) const override;
};

struct Change {
  enum class Type { created, contentChanged, modeChanged, deleted };
  QString path;  // absolute, its folders' links resolved
  Type type = Type::created;
};

struct Held {
  Kind kind;
  QString why;  // one sentence for the user, naming what runs it
};

// What the judgements of one context read once of the user's start-up entries and shells.
class Memo;
std::shared_ptr<Memo> newMemo();

struct Context {
  QString home;                  // canonical
  const View* before = nullptr;  // the files before the change; none: the host as it is
  const View* after = nullptr;   // the files with the change (and the rest of its run) applied
  // Whether this conversation's own runs created the file at `path` (their later rebuilds of it
  // are ordinary work). None: nothing was made by them.
  std::function<bool(const QString& path)> madeByConversation;
  // Shared by the judgements of this context (one change set, judged together): the start-up
  // entries and the shells' PATH are read for the first one that needs them.
  std::shared_ptr<Memo> memo = newMemo();
};

// What `change` is, when it must wait for the user; none for ordinary work. A deletion waits
// only in git's metadata or configuration, in a start-up entry's file and in a hidden top entry.
std::optional<Held> judge(const Change& change, const Context& context);

// The kind's short label in a list.
QString kindText(Kind kind);

// Starts reading (on the blocking pool) what the user's shells put on PATH, so the first
// judgement finds it; a read that failed is tried again. Returns at once.
void warmUp(const QString& home);

}  // namespace ChangeJudge
