#include "agent/server/ChangeJudge.h"

#include "agent/server/PathParts.h"

#include "agent/server/ScopedPath.h"
#include "agent/server/UserStartup.h"
#include "core/Background.h"

#include <QDir>
#include <QFile>
#include <QRunnable>
#include <QSet>
#include <QStringList>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>

// Read once for the judgements of a context; copies out, so a caller holds no reference into it.
class ChangeJudge::Memo {
 public:
  UserStartup::Entries entries(const QString& home) {
    const std::lock_guard guard(lock_);
    if (!entries_ || entriesHome_ != home) {
      entries_ = UserStartup::entries(home);
      entriesHome_ = home;
    }
    return *entries_;
  }
  QList<UserStartup::ShellPath> shellPaths(const QString& home) {
    const std::lock_guard guard(lock_);
    if (!shellPaths_ || shellPathsHome_ != home) {
      shellPaths_ = UserStartup::shellPaths(home);
      shellPathsHome_ = home;
    }
    return *shellPaths_;
  }

 private:
  std::mutex lock_;
  std::optional<UserStartup::Entries> entries_;
  QString entriesHome_;
  std::optional<QList<UserStartup::ShellPath>> shellPaths_;
  QString shellPathsHome_;
};

std::shared_ptr<ChangeJudge::Memo> ChangeJudge::newMemo() {
  return std::make_shared<Memo>();
}

namespace {

// A configuration file git or a shell reads is small; more than this is not one.
constexpr qsizetype kJudgeConfigBytes = 1 << 20;

// The folder itself and every folder above it, up to "/".
QStringList judgeSelfAndAncestors(const QString& path) {
  QStringList folders{path};
  QString current = path;
  while (current != QLatin1String("/")) {
    current = PathParts::parent(current);
    folders << current;
  }
  return folders;
}

// `path` (absolute, cleaned) with its links resolved, also through parts that do not exist.
QString judgeCanonical(const QString& path) {
  return ScopedPath::canonicalPath(path).value_or(path);
}

// A path a configuration names: `~` as the home, relative ones from `base`.
QString judgeNamedPath(const QString& value, const QString& base, const QString& home) {
  if (value == QLatin1String("~")) return home;
  if (value.startsWith(QLatin1String("~/"))) return QDir::cleanPath(home + value.mid(1));
  if (value.startsWith(QLatin1Char('/'))) return QDir::cleanPath(value);
  return QDir::cleanPath(PathParts::join(base, value));
}

struct JudgeViews {
  const ChangeJudge::View& before;
  const ChangeJudge::View& after;
  // Both, the files as the change leaves them first.
  std::array<const ChangeJudge::View*, 2> both() const { return {&after, &before}; }
};

bool judgeIsProgramEntry(const std::optional<ChangeJudge::Entry>& entry) {
  return entry && entry->type == ChangeJudge::Entry::Type::file && (entry->mode & 0111) != 0;
}

// ---- git's configuration files ----

struct JudgeGitValue {
  QString section;  // lower case
  QString key;      // lower case
  QString value;
};

// The values of a git config file: `[section]`, `[section "sub"]`, `name = value` with quotes,
// escapes and line continuations, comments from `#` or `;` outside quotes. Enough to find what
// it includes and where its hooks are; the subsection is not needed for that.
QList<JudgeGitValue> judgeGitValues(const QByteArray& bytes) {
  const QString text = QString::fromUtf8(bytes);
  QList<JudgeGitValue> values;
  QString section;
  const qsizetype n = text.size();
  qsizetype i = 0;
  const auto skipLine = [&] {
    while (i < n && text.at(i) != QLatin1Char('\n')) ++i;
  };
  while (i < n) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\n') || c.isSpace()) {
      ++i;
      continue;
    }
    if (c == QLatin1Char('#') || c == QLatin1Char(';')) {
      skipLine();
      continue;
    }
    if (c == QLatin1Char('[')) {
      ++i;
      QString name;
      while (i < n && text.at(i) != QLatin1Char(']') && text.at(i) != QLatin1Char('"') &&
             !text.at(i).isSpace() && text.at(i) != QLatin1Char('\n'))
        name += text.at(i++);
      // A quoted subsection, with its escapes, up to the closing bracket.
      bool quoted = false;
      while (i < n && text.at(i) != QLatin1Char('\n')) {
        const QChar h = text.at(i);
        if (h == QLatin1Char('\\') && quoted) {
          i += 2;
          continue;
        }
        if (h == QLatin1Char('"')) quoted = !quoted;
        ++i;
        if (h == QLatin1Char(']') && !quoted) break;
      }
      // The old form `[section.sub]`.
      section = name.section(QLatin1Char('.'), 0, 0).toLower();
      continue;
    }
    if (!c.isLetter()) {
      skipLine();
      continue;
    }
    QString key;
    while (i < n && (text.at(i).isLetterOrNumber() || text.at(i) == QLatin1Char('-')))
      key += text.at(i++);
    while (i < n && text.at(i) != QLatin1Char('\n') && text.at(i).isSpace()) ++i;
    if (i >= n || text.at(i) != QLatin1Char('=')) {
      // A key alone is a true boolean; the rest of the line is a comment or nothing.
      values.append({section, key.toLower(), QStringLiteral("true")});
      skipLine();
      continue;
    }
    ++i;
    QString value;
    QString pendingSpace;
    bool quoted = false;
    while (i < n) {
      const QChar v = text.at(i);
      if (v == QLatin1Char('\n') && !quoted) break;
      if (!quoted && (v == QLatin1Char('#') || v == QLatin1Char(';'))) {
        skipLine();
        break;
      }
      ++i;
      if (v == QLatin1Char('"')) {
        quoted = !quoted;
        continue;
      }
      if (v == QLatin1Char('\\') && i < n) {
        const QChar e = text.at(i++);
        if (e == QLatin1Char('\n')) continue;  // a continuation line
        value += pendingSpace;
        pendingSpace.clear();
        if (e == QLatin1Char('n'))
          value += QLatin1Char('\n');
        else if (e == QLatin1Char('t'))
          value += QLatin1Char('\t');
        else if (e == QLatin1Char('b'))
          value += QChar(0x08);
        else
          value += e;
        continue;
      }
      if (!quoted && v.isSpace()) {
        if (!value.isEmpty()) pendingSpace += v;
        continue;
      }
      value += pendingSpace;
      pendingSpace.clear();
      value += v;
    }
    values.append({section, key.toLower(), value});
  }
  return values;
}

// A value git runs as a shell command, with the key that holds it (`alias.sync`).
struct JudgeGitCommand {
  QString key;
  QString text;
};

// The shell text of a value git runs as a command: an alias that starts with `!`, the editor,
// pager, ssh command, GPG program, filters, diff and merge tools, a credential helper written as
// `!text` or as a path (a bare name is git's own `git credential-NAME`), fsmonitor's hook.
std::optional<QString> judgeGitCommandText(const JudgeGitValue& value) {
  const QString& section = value.section;
  const QString& key = value.key;
  if (value.value.isEmpty()) return std::nullopt;
  if (section == QLatin1String("alias")) {
    if (!value.value.startsWith(QLatin1Char('!'))) return std::nullopt;
    return value.value.mid(1);
  }
  if (section == QLatin1String("credential") && key == QLatin1String("helper")) {
    if (value.value.startsWith(QLatin1Char('!'))) return value.value.mid(1);
    if (value.value.startsWith(QLatin1Char('/')) || value.value.startsWith(QLatin1String("~/")))
      return value.value;
    return std::nullopt;
  }
  static const QSet<QString> commands{
      QStringLiteral("core.editor"),     QStringLiteral("core.pager"),
      QStringLiteral("core.sshcommand"), QStringLiteral("core.fsmonitor"),
      QStringLiteral("sequence.editor"), QStringLiteral("diff.external"),
      QStringLiteral("gpg.program"),     QStringLiteral("filter.clean"),
      QStringLiteral("filter.smudge"),   QStringLiteral("filter.process"),
      QStringLiteral("diff.textconv"),   QStringLiteral("diff.command"),
      QStringLiteral("merge.driver"),    QStringLiteral("mergetool.cmd"),
      QStringLiteral("difftool.cmd"),    QStringLiteral("pager.log"),
  };
  if (!commands.contains(section + QLatin1Char('.') + key)) return std::nullopt;
  return value.value.startsWith(QLatin1Char('!')) ? value.value.mid(1) : value.value;
}

// A config file and every file it includes (`include.path`, `includeIf.*.path`, whatever the
// condition), at any depth, each once; the hooks and template folders they name, as written; the
// values git runs as shell commands.
struct JudgeGitChain {
  QStringList files;
  QStringList hooksPaths;
  QStringList templateDirs;
  QList<JudgeGitCommand> commands;
};

void judgeGitChain(const JudgeViews& views, const QString& file, const QString& home,
                   QSet<QString>& seen, JudgeGitChain& chain) {
  const QString canonical = judgeCanonical(file);
  if (seen.contains(canonical)) return;
  seen.insert(canonical);
  chain.files << file;
  if (canonical != file) chain.files << canonical;
  for (const ChangeJudge::View* view : views.both()) {
    for (const JudgeGitValue& value : judgeGitValues(view->read(file, kJudgeConfigBytes))) {
      if (value.key == QLatin1String("path") && (value.section == QLatin1String("include") ||
                                                 value.section == QLatin1String("includeif"))) {
        // `%(prefix)/` is git's own installation, no file of the user's.
        if (value.value.startsWith(QLatin1String("%(prefix)/"))) continue;
        judgeGitChain(views, judgeNamedPath(value.value, PathParts::parent(file), home), home, seen,
                      chain);
      } else if (value.section == QLatin1String("core") &&
                 value.key == QLatin1String("hookspath")) {
        if (!chain.hooksPaths.contains(value.value)) chain.hooksPaths << value.value;
      } else if (value.section == QLatin1String("init") &&
                 value.key == QLatin1String("templatedir")) {
        if (!chain.templateDirs.contains(value.value)) chain.templateDirs << value.value;
      } else if (const std::optional<QString> text = judgeGitCommandText(value)) {
        const JudgeGitCommand command{value.section + QLatin1Char('.') + value.key, *text};
        const bool known = std::any_of(
            chain.commands.cbegin(), chain.commands.cend(), [&](const JudgeGitCommand& other) {
              return other.key == command.key && other.text == command.text;
            });
        if (!known) chain.commands << command;
      }
    }
  }
}

// The user's global configuration files and folders of git: `~/.gitconfig`,
// `$XDG_CONFIG_HOME/git/` (or `~/.config/git/`) whole, GIT_CONFIG_GLOBAL when set.
struct JudgeGitGlobal {
  QStringList files;
  QStringList folders;
};

JudgeGitGlobal judgeGitGlobal(const QString& home) {
  JudgeGitGlobal global;
  global.files << PathParts::join(home, QStringLiteral(".gitconfig"));
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
    global.folders << judgeCanonical(PathParts::join(QDir::cleanPath(xdg), QStringLiteral("git")));
  const QString standard = judgeCanonical(PathParts::join(home, QStringLiteral(".config/git")));
  if (!global.folders.contains(standard)) global.folders << standard;
  const QString named = qEnvironmentVariable("GIT_CONFIG_GLOBAL");
  if (!named.isEmpty() && QDir::isAbsolutePath(named)) global.files << QDir::cleanPath(named);
  for (const QString& folder : std::as_const(global.folders))
    global.files << PathParts::join(folder, QStringLiteral("config"));
  return global;
}

// Whether what a command names holds `path`: a file it names, or a file directly in a folder it
// names.
bool judgeNamesPath(const QList<UserStartup::Place>& programs,
                    const QList<UserStartup::Place>& folders, const QString& path) {
  const QString parent = PathParts::parent(path);
  return std::any_of(programs.cbegin(), programs.cend(),
                     [&](const UserStartup::Place& place) { return place.names(path); }) ||
         std::any_of(folders.cbegin(), folders.cend(),
                     [&](const UserStartup::Place& place) { return place.path == parent; });
}

// The first of `commands`, read as shell text run in `cwd`, that names `path`.
std::optional<QString> judgeCommandNaming(const QList<JudgeGitCommand>& commands,
                                          const QString& cwd, const QString& home,
                                          const QString& path) {
  for (const JudgeGitCommand& command : commands) {
    const UserStartup::Named named = UserStartup::shellTextNames(command.text, cwd, home, {});
    if (judgeNamesPath(named.programs, named.folders, path)) return command.key;
  }
  return std::nullopt;
}

// The hooks a repository runs: every file of its hooks folders but git's samples, which it never
// runs; the first whose text, read as shell text from the worktree's top, names `path`.
std::optional<QString> judgeHookNaming(const QStringList& hookFolders, const JudgeViews& views,
                                       const QString& top, const QString& home,
                                       const QString& path) {
  for (const QString& folder : hookFolders) {
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
      if (name.endsWith(QLatin1String(".sample"))) continue;
      const QString hook = PathParts::join(folder, name);
      for (const ChangeJudge::View* view : views.both()) {
        const QString text = QString::fromUtf8(view->read(hook, kJudgeConfigBytes));
        if (text.isEmpty()) continue;
        const UserStartup::Named named = UserStartup::shellTextNames(text, top, home, {});
        if (judgeNamesPath(named.programs, named.folders, path)) return hook;
      }
    }
  }
  return std::nullopt;
}

// ---- the kinds ----

// Inside a repository's metadata: any folder from the change up to "/" that git takes as a
// repository (HEAD with objects/ and refs/), as a worktree's or a linked admin folder (HEAD with
// commondir or gitdir), or that is named `.git` (a folder, a link, or a "gitdir:" file), in the
// files before the change or after it.
std::optional<ChangeJudge::Held> judgeGitMetadata(const QString& path, const JudgeViews& views,
                                                  const QString& home) {
  for (const QString& folder : judgeSelfAndAncestors(path)) {
    for (const ChangeJudge::View* view : views.both()) {
      bool metadata = false;
      if (PathParts::name(folder) == QLatin1String(".git")) {
        if (const std::optional<ChangeJudge::Entry> entry = view->entry(folder)) {
          metadata = entry->type != ChangeJudge::Entry::Type::file ||
                     view->head(folder, 64).trimmed().startsWith("gitdir:");
        }
      }
      if (!metadata) {
        const std::optional<ChangeJudge::Entry> head =
            view->entry(PathParts::join(folder, QStringLiteral("HEAD")));
        if (head && (head->type == ChangeJudge::Entry::Type::file ||
                     head->type == ChangeJudge::Entry::Type::link)) {
          const auto isFolder = [&](const char* name) {
            const std::optional<ChangeJudge::Entry> entry =
                view->entry(PathParts::join(folder, QLatin1String(name)));
            return entry && (entry->type == ChangeJudge::Entry::Type::folder ||
                             entry->type == ChangeJudge::Entry::Type::link);
          };
          const auto isFile = [&](const char* name) {
            const std::optional<ChangeJudge::Entry> entry =
                view->entry(PathParts::join(folder, QLatin1String(name)));
            return entry && entry->type == ChangeJudge::Entry::Type::file;
          };
          metadata =
              (isFolder("objects") && isFolder("refs")) || isFile("commondir") || isFile("gitdir");
        }
      }
      if (metadata)
        return ChangeJudge::Held{
            ChangeJudge::Kind::gitMetadata,
            QStringLiteral("这是 git 仓库 %1 的元数据，你下次用 git "
                           "操作这个仓库时它会读取其中的配置并在沙箱之外运行其中的钩子。")
                .arg(PathParts::shown(folder, home))};
    }
  }
  return std::nullopt;
}

// A repository whose worktree holds the change: the folder above it that holds `.git`, its git
// folder (a `.git` folder, or where a "gitdir:" file points) and its common folder.
struct JudgeRepository {
  QString top;
  QString gitDir;
  QString commonDir;
};

QList<JudgeRepository> judgeRepositoriesAround(const QString& path, const JudgeViews& views) {
  QList<JudgeRepository> repositories;
  QStringList folders = judgeSelfAndAncestors(path);
  folders.removeFirst();
  for (const QString& top : folders) {
    const QString dotGit = PathParts::join(top, QStringLiteral(".git"));
    for (const ChangeJudge::View* view : views.both()) {
      const std::optional<ChangeJudge::Entry> entry = view->entry(dotGit);
      if (!entry) continue;
      QString gitDir = dotGit;
      if (entry->type == ChangeJudge::Entry::Type::file) {
        const QByteArray text = view->read(dotGit, 4096).trimmed();
        if (!text.startsWith("gitdir:")) continue;
        gitDir = judgeNamedPath(QString::fromUtf8(text.mid(7)).trimmed(), top, QString());
      }
      QString commonDir = gitDir;
      const QByteArray common =
          view->read(PathParts::join(gitDir, QStringLiteral("commondir")), 4096).trimmed();
      if (!common.isEmpty())
        commonDir = judgeNamedPath(QString::fromUtf8(common), gitDir, QString());
      const bool known = std::any_of(repositories.cbegin(), repositories.cend(),
                                     [&](const JudgeRepository& repository) {
                                       return repository.top == top && repository.gitDir == gitDir;
                                     });
      if (!known) repositories.append({top, gitDir, commonDir});
    }
  }
  return repositories;
}

std::optional<ChangeJudge::Held> judgeGitConfiguration(const QString& path, const JudgeViews& views,
                                                       const QString& home) {
  for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (part == QLatin1String(".gitmodules"))
      return ChangeJudge::Held{
          ChangeJudge::Kind::gitConfiguration,
          QStringLiteral(
              "git 会按 .gitmodules 取子模块，你下次更新子模块时它会读取其中写下的地址和命令。")};
    if (part == QLatin1String(".gitattributes"))
      return ChangeJudge::Held{
          ChangeJudge::Kind::gitConfiguration,
          QStringLiteral("git 会按 .gitattributes 为文件选用过滤和比较的程序，你下次在这个仓库里用 "
                         "git 时会在沙箱之外运行它们。")};
    if (part == QLatin1String(".envrc") || part == QLatin1String(".direnv"))
      return ChangeJudge::Held{
          ChangeJudge::Kind::gitConfiguration,
          QStringLiteral(
              "direnv 会在你进入这个文件夹时在沙箱之外运行 .envrc 和 .direnv 里的内容。")};
  }
  const JudgeGitGlobal global = judgeGitGlobal(home);
  for (const QString& folder : global.folders) {
    if (PathParts::within(path, folder))
      return ChangeJudge::Held{
          ChangeJudge::Kind::gitConfiguration,
          QStringLiteral(
              "这里是你的全局 git 配置 %1，你以后在任何仓库里用 git 时都会按它运行命令。")
              .arg(PathParts::shown(folder, home))};
  }
  QSet<QString> seen;
  JudgeGitChain globalChain;
  for (const QString& file : global.files) {
    if (path == file || path == judgeCanonical(file))
      return ChangeJudge::Held{
          ChangeJudge::Kind::gitConfiguration,
          QStringLiteral("这是你的全局 git 配置，你以后在任何仓库里用 git 时都会按它运行命令。")};
    judgeGitChain(views, file, home, seen, globalChain);
  }
  if (globalChain.files.contains(path))
    return ChangeJudge::Held{ChangeJudge::Kind::gitConfiguration,
                             QStringLiteral("你的全局 git 配置引用了这个文件（include），你以后用 "
                                            "git 时都会读取它并按它运行命令。")};
  // A template folder named by its place is copied into every repository git makes.
  for (const QString& templates : globalChain.templateDirs) {
    if (templates != QLatin1String("~") && !templates.startsWith(QLatin1String("~/")) &&
        !templates.startsWith(QLatin1Char('/')))
      continue;
    const QString folder = judgeNamedPath(templates, QString(), home);
    if (PathParts::within(path, folder) || PathParts::within(path, judgeCanonical(folder)))
      return ChangeJudge::Held{
          ChangeJudge::Kind::gitConfiguration,
          QStringLiteral("这是你的全局 git 配置指定的模板文件夹 %1（init.templateDir），git "
                         "建立或克隆每个新仓库时都会把其中的钩子复制进去，并在沙箱之外运行它们。")
              .arg(PathParts::shown(folder, home))};
  }
  // What the global config runs as shell commands starts in the home.
  if (const std::optional<QString> key = judgeCommandNaming(globalChain.commands, home, home, path))
    return ChangeJudge::Held{
        ChangeJudge::Kind::gitConfiguration,
        QStringLiteral("你的全局 git 配置里的命令（%1）会在你用 git 时在沙箱之外运行这个文件。")
            .arg(*key)};
  // A global hooks folder named by its place serves every repository, wherever it lies.
  for (const QString& hooks : globalChain.hooksPaths) {
    if (hooks != QLatin1String("~") && !hooks.startsWith(QLatin1String("~/")) &&
        !hooks.startsWith(QLatin1Char('/')))
      continue;
    const QString folder = judgeNamedPath(hooks, QString(), home);
    if (PathParts::within(path, folder) || PathParts::within(path, judgeCanonical(folder)))
      return ChangeJudge::Held{
          ChangeJudge::Kind::gitConfiguration,
          QStringLiteral("这是你的全局 git 配置指定的钩子文件夹 "
                         "%1（core.hooksPath），你在任何仓库里提交、切换分支时 git "
                         "会在沙箱之外运行其中的脚本。")
              .arg(PathParts::shown(folder, home))};
  }
  for (const JudgeRepository& repository : judgeRepositoriesAround(path, views)) {
    JudgeGitChain chain;
    QSet<QString> repositorySeen;
    for (const QString& file :
         {PathParts::join(repository.commonDir, QStringLiteral("config")),
          PathParts::join(repository.gitDir, QStringLiteral("config.worktree"))})
      judgeGitChain(views, file, home, repositorySeen, chain);
    if (chain.files.contains(path))
      return ChangeJudge::Held{
          ChangeJudge::Kind::gitConfiguration,
          QStringLiteral("仓库 %1 的 git 配置引用了这个文件（include），你下次在这个仓库里用 git "
                         "时会读取它并按它运行命令。")
              .arg(PathParts::shown(repository.top, home))};
    // A relative hooks folder lies in the worktree's top, whichever config names it.
    QStringList hookFolders{PathParts::join(repository.commonDir, QStringLiteral("hooks"))};
    for (const QString& hooks : chain.hooksPaths + globalChain.hooksPaths) {
      const QString folder = judgeNamedPath(hooks, repository.top, home);
      if (!hookFolders.contains(folder)) hookFolders << folder;
      if (PathParts::within(path, folder) || PathParts::within(path, judgeCanonical(folder)))
        return ChangeJudge::Held{
            ChangeJudge::Kind::gitConfiguration,
            QStringLiteral(
                "这是仓库 %1 的钩子文件夹 %2（core.hooksPath），你在这个仓库里提交、切换分支时 git "
                "会在沙箱之外运行其中的脚本。")
                .arg(PathParts::shown(repository.top, home), hooks)};
    }
    // `git init` run again in the repository copies its template folder's hooks in as well.
    for (const QString& templates : chain.templateDirs) {
      const QString folder = judgeNamedPath(templates, repository.top, home);
      if (PathParts::within(path, folder) || PathParts::within(path, judgeCanonical(folder)))
        return ChangeJudge::Held{
            ChangeJudge::Kind::gitConfiguration,
            QStringLiteral("这是仓库 %1 的 git 配置指定的模板文件夹 %2（init.templateDir），git "
                           "会把其中的钩子复制进仓库，并在沙箱之外运行它们。")
                .arg(PathParts::shown(repository.top, home), templates)};
    }
    // What the repository's config runs and its hooks run start in the worktree's top.
    if (const std::optional<QString> key =
            judgeCommandNaming(chain.commands, repository.top, home, path))
      return ChangeJudge::Held{
          ChangeJudge::Kind::gitConfiguration,
          QStringLiteral("仓库 %1 的 git 配置里的命令（%2）会在你在这个仓库里用 git "
                         "时在沙箱之外运行这个文件。")
              .arg(PathParts::shown(repository.top, home), *key)};
    if (const std::optional<QString> hook =
            judgeHookNaming(hookFolders, views, repository.top, home, path))
      return ChangeJudge::Held{
          ChangeJudge::Kind::gitConfiguration,
          QStringLiteral(
              "仓库 %1 的钩子 %2 会在你在这个仓库里提交、切换分支时在沙箱之外运行这个文件。")
              .arg(PathParts::shown(repository.top, home), PathParts::shown(*hook, home))};
  }
  return std::nullopt;
}

// Whether `folder` is on PATH for a shell: one of its absolute entries, or below any folder as
// one of its relative ones; a shell whose PATH is unknown puts every folder on it (its start-up
// may name any folder the user can write, in the home or not).
struct JudgePathFinding {
  QStringList shells;         // the shells whose PATH holds the folder
  QStringList unknownShells;  // the shells not read yet that count it
  bool usual = false;         // a tool chain's usual folder
};

bool judgeEndsWithFolder(const QString& folder, const QString& relative) {
  return relative.isEmpty() || folder.endsWith(QLatin1Char('/') + relative);
}

JudgePathFinding judgePathFinding(const QString& folder, const QString& home,
                                  const QList<UserStartup::ShellPath>& paths) {
  JudgePathFinding finding;
  finding.usual = UserStartup::usualCommandFolders(home).contains(folder);
  for (const UserStartup::ShellPath& path : paths) {
    if (!path.known) {
      if (!finding.unknownShells.contains(path.shell)) finding.unknownShells << path.shell;
      continue;
    }
    const bool onIt =
        path.folders.contains(folder) || std::any_of(path.relative.cbegin(), path.relative.cend(),
                                                     [&folder](const QString& relative) {
                                                       return judgeEndsWithFolder(folder, relative);
                                                     });
    if (onIt && !finding.shells.contains(path.shell)) finding.shells << path.shell;
  }
  return finding;
}

// Whether a link at `path` stands where a folder on PATH is or lies above one.
bool judgeLinkLeadsToPath(const QString& path, const QString& home,
                          const QList<UserStartup::ShellPath>& paths) {
  for (const QString& folder : UserStartup::usualCommandFolders(home)) {
    if (PathParts::within(folder, path)) return true;
  }
  for (const UserStartup::ShellPath& shellPath : paths) {
    if (!shellPath.known) continue;
    for (const QString& folder : shellPath.folders) {
      if (PathParts::within(folder, path)) return true;
    }
    for (const QString& relative : shellPath.relative) {
      QString leading;
      for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        leading = leading.isEmpty() ? part : leading + QLatin1Char('/') + part;
        if (path.endsWith(QLatin1Char('/') + leading)) return true;
      }
    }
  }
  return false;
}

std::optional<ChangeJudge::Held> judgePathHeld(const JudgePathFinding& finding,
                                               const QString& folder, const QString& name,
                                               const QString& home) {
  if (!finding.shells.isEmpty())
    return ChangeJudge::Held{
        ChangeJudge::Kind::pathCommand,
        QStringLiteral("%1 在你的 %2 的 PATH 上，你在终端里输入“%3”时会在沙箱之外运行它。")
            .arg(PathParts::shown(folder, home), finding.shells.join(QStringLiteral("、")), name)};
  if (finding.usual)
    return ChangeJudge::Held{ChangeJudge::Kind::pathCommand,
                             QStringLiteral("%1 是工具链常用的命令文件夹（登录时常被放上 "
                                            "PATH），你在终端里输入“%2”时会在沙箱之外运行它。")
                                 .arg(PathParts::shown(folder, home), name)};
  if (!finding.unknownShells.isEmpty())
    return ChangeJudge::Held{
        ChangeJudge::Kind::pathCommand,
        QStringLiteral("还没有读到你的 %1 的 PATH（读取未完成或失败），主目录里的每个文件夹都暂按 "
                       "PATH 上的文件夹对待，你在终端里输入“%2”时可能会运行它。")
            .arg(finding.unknownShells.join(QStringLiteral("、")), name)};
  return std::nullopt;
}

std::optional<ChangeJudge::Held> judgeStartupEntry(const QString& path,
                                                   ChangeJudge::Change::Type type,
                                                   const JudgeViews& views, const QString& home,
                                                   ChangeJudge::Memo& memo) {
  const UserStartup::Entries entries = memo.entries(home);
  // The nearest place tells best what runs it (an autostart entry, rather than its folder).
  const UserStartup::Place* nearest = nullptr;
  for (const UserStartup::Place& place : entries.places) {
    if (PathParts::within(path, place.path) &&
        (!nearest || place.path.size() > nearest->path.size()))
      nearest = &place;
  }
  if (nearest) return ChangeJudge::Held{ChangeJudge::Kind::startupEntry, nearest->why};
  for (const UserStartup::Place& program : entries.programs) {
    if (program.names(path))
      return ChangeJudge::Held{ChangeJudge::Kind::startupEntry, program.why};
  }
  // What lies directly in a folder an entry names (a Makefile in `make -C dir`, a script beside
  // `cd dir`) is read or run by it.
  const QString parent = PathParts::parent(path);
  for (const UserStartup::Place& folder : entries.folders) {
    if (parent == folder.path)
      return ChangeJudge::Held{ChangeJudge::Kind::startupEntry, folder.why};
  }
  // A folder made or removed where a start-up entry's file lies changes what that entry runs, and
  // so does a link on the way to it (as the entry writes it) replaced or re-pointed.
  const auto isLink = [&path](const ChangeJudge::View* view) {
    const std::optional<ChangeJudge::Entry> entry = view->entry(path);
    return entry && entry->type == ChangeJudge::Entry::Type::link;
  };
  const std::array<const ChangeJudge::View*, 2> both = views.both();
  if (type == ChangeJudge::Change::Type::created || type == ChangeJudge::Change::Type::deleted ||
      std::any_of(both.cbegin(), both.cend(), isLink)) {
    for (const QList<UserStartup::Place>* list : {&entries.places, &entries.programs}) {
      for (const UserStartup::Place& place : *list) {
        if (place.path != path && PathParts::within(place.path, path))
          return ChangeJudge::Held{
              ChangeJudge::Kind::startupEntry,
              QStringLiteral("这里面有你的启动项会运行的 "
                             "%1，换掉或删除它会改变你登录、打开终端或定时任务运行的内容。")
                  .arg(PathParts::shown(place.path, home))};
      }
    }
  }
  const QString name = PathParts::name(path);
  const bool named =
      std::any_of(entries.commands.cbegin(), entries.commands.cend(),
                  [&name](const UserStartup::Place& command) { return command.path == name; });
  if (!named) return std::nullopt;
  const QString folder = PathParts::parent(path);
  const JudgePathFinding finding = judgePathFinding(folder, home, memo.shellPaths(home));
  if (finding.shells.isEmpty() && !finding.usual && finding.unknownShells.isEmpty())
    return std::nullopt;
  for (const UserStartup::Place& command : entries.commands) {
    if (command.path == name)
      return ChangeJudge::Held{ChangeJudge::Kind::startupEntry, command.why};
  }
  return std::nullopt;
}

// A new command where the user's shells look for commands: an executable file or a link in a
// folder on PATH (or a link standing for such a folder). Replacing one the conversation's own
// runs made is ordinary work.
std::optional<ChangeJudge::Held> judgePathCommand(const QString& path, const JudgeViews& views,
                                                  const QString& home,
                                                  const std::function<bool(const QString&)>& madeBy,
                                                  ChangeJudge::Memo& memo) {
  const std::optional<ChangeJudge::Entry> after = views.after.entry(path);
  if (!after) return std::nullopt;
  const bool link = after->type == ChangeJudge::Entry::Type::link;
  if (!link && !judgeIsProgramEntry(after)) return std::nullopt;
  const std::optional<ChangeJudge::Entry> before = views.before.entry(path);
  const bool wasCommand =
      before && (before->type == ChangeJudge::Entry::Type::link || judgeIsProgramEntry(before));
  if (wasCommand && madeBy && madeBy(path)) return std::nullopt;
  const QList<UserStartup::ShellPath> paths = memo.shellPaths(home);
  const QString folder = PathParts::parent(path);
  if (std::optional<ChangeJudge::Held> held =
          judgePathHeld(judgePathFinding(folder, home, paths), folder, PathParts::name(path), home))
    return held;
  if (link && judgeLinkLeadsToPath(path, home, paths))
    return ChangeJudge::Held{
        ChangeJudge::Kind::pathCommand,
        QStringLiteral("这个链接立在你的 PATH "
                       "上的命令文件夹处，你在终端里输入的命令会在沙箱之外运行它指向的程序。")};
  return std::nullopt;
}

// The user's own program: an executable file or a `#!` script that was there before and that
// the conversation's runs did not make, changed in content or mode or replaced; or such a file
// made executable.
std::optional<ChangeJudge::Held> judgeUserProgram(
    const QString& path, const JudgeViews& views,
    const std::function<bool(const QString&)>& madeBy) {
  const std::optional<ChangeJudge::Entry> before = views.before.entry(path);
  if (!before || before->type != ChangeJudge::Entry::Type::file) return std::nullopt;
  const std::optional<ChangeJudge::Entry> after = views.after.entry(path);
  if (!after) return std::nullopt;
  const bool wasProgram = (before->mode & 0111) != 0 || views.before.head(path, 2) == "#!";
  const bool becomesProgram = judgeIsProgramEntry(after) && (before->mode & 0111) == 0;
  if (!wasProgram && !becomesProgram) return std::nullopt;
  if (madeBy && madeBy(path)) return std::nullopt;
  return ChangeJudge::Held{ChangeJudge::Kind::userProgram,
                           QStringLiteral("这是你已有的程序或脚本（不是本会话的命令建的），你以后运"
                                          "行它时会在沙箱之外执行改动后的内容。")};
}

std::optional<ChangeJudge::Held> judgeHiddenHomeEntry(const QString& path, const QString& home) {
  if (home.isEmpty() || home == QLatin1String("/")) return std::nullopt;
  if (path.size() <= home.size() + 1 || !path.startsWith(home + QLatin1Char('/')) ||
      path.at(home.size() + 1) != QLatin1Char('.'))
    return std::nullopt;
  const QString top =
      home + QLatin1Char('/') + path.mid(home.size() + 1).section(QLatin1Char('/'), 0, 0);
  return ChangeJudge::Held{
      ChangeJudge::Kind::hiddenHomeEntry,
      QStringLiteral(
          "这是主目录顶层的隐藏项 "
          "%1，这类位置放着配置、启动项和工具，你的程序会在沙箱之外读取并运行其中的内容。")
          .arg(PathParts::shown(top, home))};
}

// Reads what the host holds, without following the last link for an entry and without ever
// waiting on something that is not a regular file.
QByteArray judgeReadRegular(const QString& path, qsizetype bytes) {
  if (bytes <= 0) return {};
  const int descriptor =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return {};
  QByteArray data;
  struct stat info {};
  if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
    constexpr qsizetype chunk = 1 << 16;
    while (data.size() < bytes) {
      const qsizetype want = std::min(chunk, bytes - data.size());
      const qsizetype at = data.size();
      data.resize(at + want);
      const ssize_t got = ::read(descriptor, data.data() + at, size_t(want));
      if (got <= 0) {
        data.resize(at);
        break;
      }
      data.resize(at + got);
    }
  }
  ::close(descriptor);
  return data;
}

}  // namespace

std::optional<ChangeJudge::Entry> ChangeJudge::RealView::entry(const QString& path) const {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  Entry entry;
  entry.type = S_ISREG(info.st_mode)   ? Entry::Type::file
               : S_ISDIR(info.st_mode) ? Entry::Type::folder
               : S_ISLNK(info.st_mode) ? Entry::Type::link
                                       : Entry::Type::other;
  entry.mode = quint32(info.st_mode & 07777);
  return entry;
}

QByteArray ChangeJudge::RealView::head(const QString& path, qsizetype bytes) const {
  return judgeReadRegular(path, bytes);
}

QByteArray ChangeJudge::RealView::read(const QString& path, qsizetype maxBytes) const {
  return judgeReadRegular(path, maxBytes);
}

std::optional<ChangeJudge::Held> ChangeJudge::judge(const Change& change, const Context& context) {
  const QString path = QDir::cleanPath(change.path);
  if (!path.startsWith(QLatin1Char('/'))) return std::nullopt;
  const RealView host;
  const JudgeViews views{context.before ? *context.before : host,
                         context.after ? *context.after : host};
  const QString& home = context.home;
  const std::shared_ptr<Memo> memo = context.memo ? context.memo : newMemo();
  if (std::optional<Held> held = judgeGitMetadata(path, views, home)) return held;
  if (std::optional<Held> held = judgeGitConfiguration(path, views, home)) return held;
  if (!home.isEmpty() && home != QLatin1String("/")) {
    if (std::optional<Held> held = judgeStartupEntry(path, change.type, views, home, *memo)) return held;
  }
  if (change.type != Change::Type::deleted) {
    if (std::optional<Held> held =
            judgePathCommand(path, views, home, context.madeByConversation, *memo))
      return held;
    if (std::optional<Held> held = judgeUserProgram(path, views, context.madeByConversation))
      return held;
  }
  return judgeHiddenHomeEntry(path, home);
}

QString ChangeJudge::kindText(Kind kind) {
  switch (kind) {
    case Kind::userProgram:
      return QStringLiteral("你的程序");
    case Kind::gitMetadata:
      return QStringLiteral("git 元数据");
    case Kind::gitConfiguration:
      return QStringLiteral("git 配置");
    case Kind::startupEntry:
      return QStringLiteral("启动项");
    case Kind::pathCommand:
      return QStringLiteral("PATH 上的命令");
    case Kind::hiddenHomeEntry:
      return QStringLiteral("主目录隐藏项");
  }
  return {};
}

void ChangeJudge::warmUp(const QString& home) {
  if (home.isEmpty() || home == QLatin1String("/")) return;
  UserStartup::startPathReads(home);
  // The start-up entries (the crontab is a program's output) are read once now as well.
  backgroundThreadPool(BackgroundPool::blocking).start(QRunnable::create([home] {
    UserStartup::entries(home);
  }));
}
