#include "agent/server/UserStartup.h"

#include "agent/server/PathParts.h"

#include "agent/server/ChangeJudge.h"
#include "agent/server/ScopedPath.h"
#include "core/Background.h"
#include "core/MainThreadCheck.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QRunnable>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>

namespace {

using Place = UserStartup::Place;

// A start-up file is read whole up to this; larger ones are not text a shell or desktop reads.
constexpr qsizetype kStartupFileBytes = 4 << 20;

// `path` with the links of its folders resolved (the form a judged path has), as written (a link
// on the way may be replaced by a real folder, which the user's entry then runs from), and, when
// the last component is a link, the file it leads to as well.
QStringList startupForms(const QString& path) {
  const QString cleaned = QDir::cleanPath(path);
  if (!cleaned.startsWith(QLatin1Char('/'))) return {};
  const QString folder = PathParts::parent(cleaned);
  QString foldersResolved = cleaned;
  if (cleaned != QLatin1String("/"))
    foldersResolved = PathParts::join(ScopedPath::canonicalPath(folder).value_or(folder),
                                      PathParts::name(cleaned));
  QStringList forms{foldersResolved};
  if (cleaned != foldersResolved) forms << cleaned;
  const QString whole = ScopedPath::canonicalPath(cleaned).value_or(foldersResolved);
  if (!forms.contains(whole)) forms << whole;
  return forms;
}

void startupAddPlace(QList<Place>& places, const QString& path, const QString& why,
                     bool pattern = false) {
  for (const QString& form : startupForms(path)) {
    const bool known =
        std::any_of(places.cbegin(), places.cend(), [&form, pattern](const Place& place) {
          return place.path == form && place.pattern == pattern;
        });
    if (!known) places.append({form, why, pattern});
  }
}

bool startupHasGlob(const QString& word) {
  return word.contains(QLatin1Char('*')) || word.contains(QLatin1Char('?')) ||
         word.contains(QLatin1Char('['));
}

// The folder of an absolute glob: its components before the first that holds a glob.
QString startupGlobFolder(const QString& pattern) {
  QString folder;
  for (const QString& part : pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (startupHasGlob(part)) break;
    folder += QLatin1Char('/') + part;
  }
  return folder.isEmpty() ? QStringLiteral("/") : folder;
}

// What identifies a file's state: device, inode, size, mode and both times, of the entry and,
// for a link, of what it leads to. "-" where there is nothing.
QByteArray startupStamp(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const auto text = [](const struct stat& info) {
    return QByteArray::number(qulonglong(info.st_dev)) + ':' +
           QByteArray::number(qulonglong(info.st_ino)) + ':' +
           QByteArray::number(qlonglong(info.st_size)) + ':' +
           QByteArray::number(uint(info.st_mode)) + ':' +
           QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(info.st_mtim.tv_nsec)) + ':' +
           QByteArray::number(qlonglong(info.st_ctim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(info.st_ctim.tv_nsec));
  };
  struct stat own {};
  if (::lstat(name.constData(), &own) != 0) return QByteArrayLiteral("-");
  QByteArray stamp = text(own);
  if (S_ISLNK(own.st_mode)) {
    struct stat target {};
    stamp += '>' + (::stat(name.constData(), &target) == 0 ? text(target) : QByteArrayLiteral("-"));
  }
  return stamp;
}

// Reads the user's files and remembers the state of every one it looked at, so the result can
// be kept until one of them changes.
class StartupReader {
 public:
  QByteArray read(const QString& path) {
    note(path);
    return host_.read(path, kStartupFileBytes);
  }
  bool isFolder(const QString& path) {
    note(path);
    return QFileInfo(path).isDir();
  }
  // The names in `folder`, links included, in name order.
  QStringList names(const QString& folder) {
    note(folder);
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  }
  // Every file below `folder` at any depth, following links to folders once each.
  QStringList filesBelow(const QString& folder) {
    QStringList files;
    QSet<QString> seen;
    QStringList pending{folder};
    while (!pending.isEmpty()) {
      const QString current = pending.takeLast();
      const QString real = ScopedPath::canonicalPath(current).value_or(current);
      if (seen.contains(real)) continue;
      seen.insert(real);
      for (const QString& name : names(current)) {
        const QString path = PathParts::join(current, name);
        if (isFolder(path))
          pending.append(path);
        else
          files.append(path);
      }
    }
    return files;
  }
  void note(const QString& path) {
    if (!consulted_.contains(path)) consulted_.insert(path, startupStamp(path));
  }
  const QHash<QString, QByteArray>& consulted() const { return consulted_; }

 private:
  ChangeJudge::RealView host_;
  QHash<QString, QByteArray> consulted_;
};

using StartupVars = QHash<QString, QString>;

bool startupIsOperator(QChar c) {
  return c == QLatin1Char(';') || c == QLatin1Char('&') || c == QLatin1Char('|') ||
         c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('<') ||
         c == QLatin1Char('>') || c == QLatin1Char('\n') || c == QLatin1Char('`');
}

// The commands of a shell text, one list of words each, read as far as the user's shells would
// for naming files: quotes, escapes, comments, `~`, `$NAME` and `${NAME}` from `vars` (others
// stay as written, so they match no file), `;`, `&&`, `||`, `|`, `&`, sub-shells and command
// substitutions as command boundaries, redirections dropped with their target. Commands are
// taken one at a time, so an assignment a caller records holds for the commands after it.
class StartupShellText {
 public:
  StartupShellText(QString text, const StartupVars& vars) : text_(std::move(text)), vars_(vars) {}

  // The next command's words; none at the end.
  std::optional<QStringList> next() {
    QStringList words;
    QString word;
    bool inWord = false;
    bool dropNext = false;
    const auto endWord = [&] {
      if (!inWord) return;
      if (dropNext)
        dropNext = false;
      else
        words.append(word);
      word.clear();
      inWord = false;
    };
    const qsizetype n = text_.size();
    while (at_ < n) {
      const QChar c = text_.at(at_);
      if (c == QLatin1Char('\\')) {
        if (at_ + 1 < n && text_.at(at_ + 1) != QLatin1Char('\n')) {
          word += text_.at(at_ + 1);
          inWord = true;
        }
        at_ += 2;
        continue;
      }
      if (c == QLatin1Char('\'')) {
        qsizetype end = text_.indexOf(QLatin1Char('\''), at_ + 1);
        if (end < 0) end = n;
        word += text_.mid(at_ + 1, end - at_ - 1);
        inWord = true;
        at_ = end + 1;
        continue;
      }
      if (c == QLatin1Char('"')) {
        ++at_;
        while (at_ < n && text_.at(at_) != QLatin1Char('"')) {
          const QChar q = text_.at(at_);
          if (q == QLatin1Char('\\') && at_ + 1 < n &&
              QStringView(u"\"\\$`\n").contains(text_.at(at_ + 1))) {
            if (text_.at(at_ + 1) != QLatin1Char('\n')) word += text_.at(at_ + 1);
            at_ += 2;
          } else if (q == QLatin1Char('$')) {
            expand(word);
          } else {
            word += q;
            ++at_;
          }
        }
        ++at_;
        inWord = true;
        continue;
      }
      if (c == QLatin1Char('$')) {
        if (at_ + 1 < n && text_.at(at_ + 1) == QLatin1Char('(')) {
          // A command substitution: what it runs is a command of its own.
          at_ += 2;
          endWord();
          if (!words.isEmpty()) return words;
          continue;
        }
        expand(word);
        inWord = true;
        continue;
      }
      if (c == QLatin1Char('#') && !inWord) {
        const qsizetype end = text_.indexOf(QLatin1Char('\n'), at_);
        at_ = end < 0 ? n : end;
        continue;
      }
      if (c == QLatin1Char('~') &&
          (!inWord || word.endsWith(QLatin1Char('=')) || word.endsWith(QLatin1Char(':'))) &&
          (at_ + 1 == n || text_.at(at_ + 1) == QLatin1Char('/') ||
           text_.at(at_ + 1) == QLatin1Char(':') || text_.at(at_ + 1).isSpace() ||
           startupIsOperator(text_.at(at_ + 1)))) {
        word += vars_.value(QStringLiteral("HOME"));
        inWord = true;
        ++at_;
        continue;
      }
      if (c == QLatin1Char('<') || c == QLatin1Char('>')) {
        // A redirection: a number before it is its descriptor, the word after it its target.
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        if (inWord && digits.match(word).hasMatch()) {
          word.clear();
          inWord = false;
        } else {
          endWord();
        }
        dropNext = true;
        ++at_;
        while (at_ < n && (text_.at(at_) == QLatin1Char('>') || text_.at(at_) == QLatin1Char('<') ||
                           text_.at(at_) == QLatin1Char('&')))
          ++at_;
        continue;
      }
      if (startupIsOperator(c)) {
        ++at_;
        endWord();
        if (!words.isEmpty()) return words;
        dropNext = false;
        continue;
      }
      if (c.isSpace()) {
        endWord();
        ++at_;
        continue;
      }
      word += c;
      inWord = true;
      ++at_;
    }
    endWord();
    if (!words.isEmpty()) return words;
    return std::nullopt;
  }

 private:
  // Expands the `$` at the reading place into `word`.
  void expand(QString& word) {
    const qsizetype n = text_.size();
    const qsizetype start = at_;
    ++at_;
    if (at_ < n && text_.at(at_) == QLatin1Char('{')) {
      const qsizetype end = text_.indexOf(QLatin1Char('}'), at_);
      if (end < 0) {
        word += text_.mid(start);
        at_ = n;
        return;
      }
      const QString inner = text_.mid(at_ + 1, end - at_ - 1);
      at_ = end + 1;
      static const QRegularExpression form(
          QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*)(:?[-=](.*))?$"));
      const QRegularExpressionMatch match = form.match(inner);
      if (!match.hasMatch()) {
        word += text_.mid(start, at_ - start);
        return;
      }
      const QString name = match.captured(1);
      if (vars_.contains(name) && !vars_.value(name).isEmpty())
        word += vars_.value(name);
      else if (match.hasCaptured(2))
        word += match.captured(3);
      else
        word += text_.mid(start, at_ - start);
      return;
    }
    qsizetype end = at_;
    while (end < n && (text_.at(end).isLetterOrNumber() || text_.at(end) == QLatin1Char('_')))
      ++end;
    const QString name = text_.mid(at_, end - at_);
    at_ = end;
    if (!name.isEmpty() && vars_.contains(name))
      word += vars_.value(name);
    else
      word += text_.mid(start, at_ - start);
  }

  const QString text_;
  const StartupVars& vars_;
  qsizetype at_ = 0;
};

QList<QStringList> startupShellCommands(const QString& text, const StartupVars& vars) {
  QList<QStringList> commands;
  StartupShellText reader(text, vars);
  while (std::optional<QStringList> words = reader.next()) commands.append(*words);
  return commands;
}

bool startupIsAssignment(const QString& word) {
  static const QRegularExpression form(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*\\+?="));
  return form.match(word).hasMatch();
}

// Words that open a command without being its program.
bool startupIsKeyword(const QString& word) {
  static const QSet<QString> keywords{
      QStringLiteral("if"),      QStringLiteral("then"),    QStringLiteral("else"),
      QStringLiteral("elif"),    QStringLiteral("do"),      QStringLiteral("while"),
      QStringLiteral("until"),   QStringLiteral("!"),       QStringLiteral("{"),
      QStringLiteral("}"),       QStringLiteral("time"),    QStringLiteral("exec"),
      QStringLiteral("command"), QStringLiteral("builtin"), QStringLiteral("nocorrect"),
      QStringLiteral("noglob"),
  };
  return keywords.contains(word);
}

enum class StartupRunner { none, shell, script, wrapper, terminal };

// What a program is for the words after it: a shell (its `-c` text is commands of its own), an
// interpreter of a script (its first path argument is what it runs), a wrapper that runs the
// program after its own options, a terminal emulator that runs the command line after its
// options (one word there is a shell text), or none of these.
StartupRunner startupRunner(const QString& program) {
  const QString name = PathParts::name(program);
  static const QSet<QString> shells{
      QStringLiteral("sh"),      QStringLiteral("bash"), QStringLiteral("zsh"),
      QStringLiteral("dash"),    QStringLiteral("ksh"),  QStringLiteral("mksh"),
      QStringLiteral("fish"),    QStringLiteral("csh"),  QStringLiteral("tcsh"),
      QStringLiteral("busybox"),
  };
  static const QSet<QString> wrappers{
      QStringLiteral("env"),         QStringLiteral("nohup"),
      QStringLiteral("setsid"),      QStringLiteral("nice"),
      QStringLiteral("ionice"),      QStringLiteral("stdbuf"),
      QStringLiteral("timeout"),     QStringLiteral("chrt"),
      QStringLiteral("taskset"),     QStringLiteral("flock"),
      QStringLiteral("systemd-cat"), QStringLiteral("systemd-inhibit"),
      QStringLiteral("xvfb-run"),    QStringLiteral("dbus-run-session"),
      QStringLiteral("caffeinate"),  QStringLiteral("sudo"),
      QStringLiteral("pkexec"),      QStringLiteral("flatpak-spawn"),
  };
  static const QSet<QString> terminals{
      QStringLiteral("x-terminal-emulator"),
      QStringLiteral("xterm"),
      QStringLiteral("uxterm"),
      QStringLiteral("gnome-terminal"),
      QStringLiteral("konsole"),
      QStringLiteral("xfce4-terminal"),
      QStringLiteral("alacritty"),
      QStringLiteral("kitty"),
      QStringLiteral("foot"),
      QStringLiteral("footclient"),
      QStringLiteral("urxvt"),
      QStringLiteral("rxvt"),
      QStringLiteral("urxvtc"),
      QStringLiteral("terminator"),
      QStringLiteral("tilix"),
      QStringLiteral("st"),
      QStringLiteral("lxterminal"),
      QStringLiteral("mate-terminal"),
      QStringLiteral("qterminal"),
      QStringLiteral("ptyxis"),
      QStringLiteral("kgx"),
  };
  if (shells.contains(name)) return StartupRunner::shell;
  if (wrappers.contains(name)) return StartupRunner::wrapper;
  if (terminals.contains(name)) return StartupRunner::terminal;
  static const QRegularExpression scripts(QStringLiteral(
      "^(python|pypy|perl|ruby|node|nodejs|deno|bun|php|lua|luajit|Rscript|tclsh|wish|java|"
      "osascript|pwsh|julia|guile|racket|gawk|awk)[0-9.]*(-[0-9.]+)?$"));
  if (scripts.match(name).hasMatch()) return StartupRunner::script;
  return StartupRunner::none;
}

// The options of a script interpreter after which the rest is code or a module, not a file.
bool startupEndsAtOption(const QString& option) {
  static const QSet<QString> ending{
      QStringLiteral("-c"),      QStringLiteral("-m"), QStringLiteral("-e"),
      QStringLiteral("-E"),      QStringLiteral("-p"), QStringLiteral("--eval"),
      QStringLiteral("--print"),
  };
  return ending.contains(option);
}

// The options of an interpreter or wrapper that take the next word as their value.
bool startupTakesValue(const QString& program, const QString& option) {
  const QString name = PathParts::name(program);
  if (name == QLatin1String("env"))
    return option == QLatin1String("-u") || option == QLatin1String("-C") ||
           option == QLatin1String("--unset") || option == QLatin1String("--chdir");
  if (name == QLatin1String("nice") || name == QLatin1String("ionice"))
    return option == QLatin1String("-n") || option == QLatin1String("-c");
  if (name == QLatin1String("timeout"))
    return option == QLatin1String("-s") || option == QLatin1String("-k");
  if (name == QLatin1String("sudo")) {
    static const QSet<QString> valued{
        QStringLiteral("-u"),           QStringLiteral("-g"),
        QStringLiteral("-C"),           QStringLiteral("-h"),
        QStringLiteral("-p"),           QStringLiteral("-D"),
        QStringLiteral("-r"),           QStringLiteral("-t"),
        QStringLiteral("-U"),           QStringLiteral("-T"),
        QStringLiteral("--user"),       QStringLiteral("--group"),
        QStringLiteral("--host"),       QStringLiteral("--prompt"),
        QStringLiteral("--chdir"),      QStringLiteral("--role"),
        QStringLiteral("--type"),       QStringLiteral("--other-user"),
        QStringLiteral("--close-from"), QStringLiteral("--command-timeout"),
    };
    return valued.contains(option);
  }
  if (name == QLatin1String("pkexec")) return option == QLatin1String("--user");
  if (startupRunner(program) == StartupRunner::terminal) {
    // The terminals' options that take a value as the next word (titles, geometry, profiles,
    // folders, classes); the rest stand alone.
    static const QSet<QString> valued{
        QStringLiteral("-T"),
        QStringLiteral("-title"),
        QStringLiteral("-n"),
        QStringLiteral("-name"),
        QStringLiteral("-class"),
        QStringLiteral("-geometry"),
        QStringLiteral("-g"),
        QStringLiteral("-fn"),
        QStringLiteral("-fa"),
        QStringLiteral("-fs"),
        QStringLiteral("-bg"),
        QStringLiteral("-fg"),
        QStringLiteral("-bd"),
        QStringLiteral("-cr"),
        QStringLiteral("-xrm"),
        QStringLiteral("-t"),
        QStringLiteral("--title"),
        QStringLiteral("--class"),
        QStringLiteral("--name"),
        QStringLiteral("--role"),
        QStringLiteral("--profile"),
        QStringLiteral("--geometry"),
        QStringLiteral("--working-directory"),
        QStringLiteral("--workdir"),
        QStringLiteral("--directory"),
        QStringLiteral("-d"),
        QStringLiteral("-D"),
        QStringLiteral("-w"),
        QStringLiteral("--config"),
        QStringLiteral("--config-file"),
        QStringLiteral("-o"),
        QStringLiteral("--option"),
        QStringLiteral("--app-id"),
        QStringLiteral("-a"),
        QStringLiteral("--tab-title"),
        QStringLiteral("--window-with-profile"),
        QStringLiteral("--tab-with-profile"),
        QStringLiteral("--display"),
        QStringLiteral("-display"),
        QStringLiteral("--font"),
        QStringLiteral("-f"),
        QStringLiteral("--session"),
        QStringLiteral("-p"),
        QStringLiteral("-l"),
        QStringLiteral("--layout"),
        QStringLiteral("--listen-on"),
        QStringLiteral("-c"),
    };
    return valued.contains(option);
  }
  if (name.startsWith(QLatin1String("python")) || name.startsWith(QLatin1String("pypy")))
    return option == QLatin1String("-W") || option == QLatin1String("-X");
  if (name.startsWith(QLatin1String("node")) || name.startsWith(QLatin1String("ruby")))
    return option == QLatin1String("-r") || option == QLatin1String("--require") ||
           option == QLatin1String("--import") || option == QLatin1String("--loader");
  if (name == QLatin1String("java"))
    return option == QLatin1String("-cp") || option == QLatin1String("-classpath");
  if (startupRunner(program) == StartupRunner::shell)
    return option == QLatin1String("-o") || option == QLatin1String("+o");
  return false;
}

// What start-up entries name, as they are read.
struct StartupNamed {
  QList<Place> programs;
  QList<Place> commands;
  QList<Place> folders;
};

QString startupResolve(const QString& word, const QString& cwd) {
  if (word.startsWith(QLatin1Char('/'))) return QDir::cleanPath(word);
  return QDir::cleanPath(PathParts::join(cwd, word));
}

void startupAddShellText(const QString& text, const QString& cwd, const StartupVars& vars,
                         const QString& why, StartupNamed& named);
void startupAddCommand(QStringList words, const QString& cwd, const StartupVars& vars,
                       const QString& why, StartupNamed& named);

// A folder a command names: the folder itself, and what lies directly in it.
void startupAddFolder(StartupNamed& named, const QString& folder, const QString& why) {
  startupAddPlace(named.programs, folder, why);
  startupAddPlace(named.folders, folder, why);
}

// A glob a shell text holds names every file it matches and every file that would match: the
// pattern itself, and what lies directly in its folder when the glob is in the last component.
void startupAddGlob(StartupNamed& named, const QString& pattern, const QString& why) {
  const QString cleaned = QDir::cleanPath(pattern);
  startupAddPlace(named.programs, cleaned, why, true);
  if (!startupHasGlob(PathParts::parent(cleaned)))
    startupAddFolder(named, PathParts::parent(cleaned), why);
  else
    startupAddPlace(named.programs, startupGlobFolder(cleaned), why);
}

// The path arguments of a command (a path does not say whether it names a file or a folder, so
// each counts as both): absolute ones and the values of options written `--name=/path`, and the
// folder a tool is told to work in (`-C dir`, `--directory=dir`), relative ones from `cwd`. make
// reads its Makefile in the folder it works in.
void startupAddPathArguments(const QString& program, const QStringList& words, const QString& cwd,
                             const QString& why, StartupNamed& named) {
  static const QSet<QString> folderOptions{
      QStringLiteral("-C"),        QStringLiteral("--directory"),
      QStringLiteral("--chdir"),   QStringLiteral("--working-directory"),
      QStringLiteral("--workdir"),
  };
  QString workFolder = cwd;
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString& word = words.at(i);
    if (folderOptions.contains(word) && i + 1 < words.size()) {
      workFolder = startupResolve(words.at(i + 1), workFolder);
      startupAddFolder(named, workFolder, why);
      ++i;
      continue;
    }
    const qsizetype equals = word.indexOf(QLatin1Char('='));
    if (word.startsWith(QLatin1String("--")) && equals > 2) {
      const QString value = word.mid(equals + 1);
      if (folderOptions.contains(word.left(equals)) && !value.isEmpty()) {
        workFolder = startupResolve(value, workFolder);
        startupAddFolder(named, workFolder, why);
      } else if (value.startsWith(QLatin1Char('/'))) {
        startupAddFolder(named, QDir::cleanPath(value), why);
      }
      continue;
    }
    if (word.startsWith(QLatin1Char('/')) && startupHasGlob(word))
      startupAddGlob(named, word, why);
    else if (word.startsWith(QLatin1Char('/')))
      startupAddFolder(named, QDir::cleanPath(word), why);
  }
  static const QSet<QString> makes{QStringLiteral("make"), QStringLiteral("gmake"),
                                   QStringLiteral("bmake"), QStringLiteral("remake")};
  if (makes.contains(PathParts::name(program))) {
    for (const char* makefile : {"GNUmakefile", "makefile", "Makefile"})
      startupAddPlace(named.programs, PathParts::join(workFolder, QLatin1String(makefile)), why);
  }
}

// After a terminal's program: its options up to the command line it runs. The words after
// `-e`, `-x`, `--`, `--command`, … are the command; one word alone there is a shell text
// (`xfce4-terminal -e "bash x.sh"`), as is `--command=TEXT`; without such an option the first
// word that is no option starts the command (kitty, foot, alacritty).
void startupAddTerminalCommand(const QString& program, QStringList words, const QString& cwd,
                               const StartupVars& vars, const QString& why, StartupNamed& named) {
  static const QSet<QString> running{
      QStringLiteral("-e"),        QStringLiteral("-x"),        QStringLiteral("--"),
      QStringLiteral("--command"), QStringLiteral("--execute"), QStringLiteral("--exec"),
  };
  const auto runRest = [&](const QStringList& rest) {
    if (rest.size() == 1)
      startupAddShellText(rest.first(), cwd, vars, why, named);
    else
      startupAddCommand(rest, cwd, vars, why, named);
  };
  while (!words.isEmpty()) {
    const QString word = words.takeFirst();
    if (running.contains(word)) {
      runRest(words);
      return;
    }
    if (word.startsWith(QLatin1String("--")) && word.contains(QLatin1Char('='))) {
      const QString option = word.section(QLatin1Char('='), 0, 0);
      if (running.contains(option)) {
        runRest(QStringList{word.section(QLatin1Char('='), 1)} + words);
        return;
      }
      continue;
    }
    if (word.startsWith(QLatin1Char('-')) || word.startsWith(QLatin1Char('+'))) {
      if (startupTakesValue(program, word) && !words.isEmpty()) words.removeFirst();
      continue;
    }
    words.prepend(word);
    startupAddCommand(words, cwd, vars, why, named);
    return;
  }
}

// Adds what one command (its words, expanded) runs when it starts in `cwd`: its program and,
// for an interpreter, the file it runs; a shell's `-c` text is read as commands of its own.
void startupAddCommand(QStringList words, const QString& cwd, const StartupVars& vars,
                       const QString& why, StartupNamed& named) {
  while (!words.isEmpty() &&
         (startupIsKeyword(words.first()) || startupIsAssignment(words.first())))
    words.removeFirst();
  if (words.isEmpty()) return;
  const QString program = words.takeFirst();
  if (program.contains(QLatin1Char('/')))
    startupAddPlace(named.programs, startupResolve(program, cwd), why);
  else if (!program.isEmpty())
    named.commands.append({program, why});
  startupAddPathArguments(program, words, cwd, why, named);
  const StartupRunner runner = startupRunner(program);
  if (runner == StartupRunner::none) return;
  if (runner == StartupRunner::terminal) {
    startupAddTerminalCommand(program, words, cwd, vars, why, named);
    return;
  }
  while (!words.isEmpty()) {
    const QString word = words.takeFirst();
    if (runner == StartupRunner::wrapper) {
      if (PathParts::name(program) == QLatin1String("env") &&
          (word == QLatin1String("-S") || word.startsWith(QLatin1String("--split-string")))) {
        // The rest of the command is one text of words.
        const QString inner = word == QLatin1String("-S") ? words.value(0) : word.section('=', 1);
        if (word == QLatin1String("-S") && !words.isEmpty()) words.removeFirst();
        startupAddShellText(inner + QLatin1Char(' ') + words.join(QLatin1Char(' ')), cwd, vars, why,
                            named);
        return;
      }
      if (word.startsWith(QLatin1Char('-'))) {
        if (startupTakesValue(program, word) && !words.isEmpty()) words.removeFirst();
        continue;
      }
      if (startupIsAssignment(word)) continue;
      // `timeout`, `chrt` and `taskset` take a figure before the program.
      static const QRegularExpression figure(QStringLiteral("^[0-9.]+[smhd]?$|^0x[0-9a-fA-F]+$"));
      if (figure.match(word).hasMatch()) continue;
      words.prepend(word);
      startupAddCommand(words, cwd, vars, why, named);
      return;
    }
    if (word == QLatin1String("--")) continue;
    if (word.startsWith(QLatin1Char('-')) || word.startsWith(QLatin1Char('+'))) {
      if (runner == StartupRunner::shell && word.startsWith(QLatin1Char('-')) &&
          word.mid(1).contains(QLatin1Char('c')) && !word.startsWith(QLatin1String("--"))) {
        // `sh -c TEXT`: the text is commands of their own.
        while (!words.isEmpty() && words.first().startsWith(QLatin1Char('-'))) words.removeFirst();
        if (!words.isEmpty()) startupAddShellText(words.first(), cwd, vars, why, named);
        return;
      }
      if (runner == StartupRunner::script && startupEndsAtOption(word)) return;
      if (runner == StartupRunner::script && PathParts::name(program) == QLatin1String("java") &&
          word == QLatin1String("-jar"))
        continue;
      if (startupTakesValue(program, word) && !words.isEmpty()) words.removeFirst();
      continue;
    }
    // deno and bun name what they do first.
    if ((PathParts::name(program) == QLatin1String("deno") ||
         PathParts::name(program) == QLatin1String("bun")) &&
        word == QLatin1String("run"))
      continue;
    startupAddPlace(named.programs, startupResolve(word, cwd), why);
    return;
  }
}

// Adds what a shell text runs, command by command; `cd` moves where the commands after it
// start, and the folder it enters holds what they read there.
void startupAddShellText(const QString& text, const QString& cwd, const StartupVars& vars,
                         const QString& why, StartupNamed& named) {
  QString here = cwd;
  for (const QStringList& words : startupShellCommands(text, vars)) {
    if (words.first() == QLatin1String("cd")) {
      if (words.size() > 1) {
        here = startupResolve(words.at(1), here);
        startupAddFolder(named, here, why);
      }
      continue;
    }
    startupAddCommand(words, here, vars, why, named);
  }
}

StartupVars startupVars(const QString& home) {
  return {{QStringLiteral("HOME"), home}};
}

// The configuration folders of the user: XDG_CONFIG_HOME when set (absolute) and `~/.config`;
// the same for the data folders.
QStringList startupXdgFolders(const QString& home, const char* variable, const QString& underHome) {
  QStringList folders;
  const QString value = qEnvironmentVariable(variable);
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
    const QString cleaned = QDir::cleanPath(value);
    folders << ScopedPath::canonicalPath(cleaned).value_or(cleaned);
  }
  const QString standard = PathParts::join(home, underHome);
  const QString real = ScopedPath::canonicalPath(standard).value_or(standard);
  if (!folders.contains(real)) folders << real;
  return folders;
}

QStringList startupConfigFolders(const QString& home) {
  return startupXdgFolders(home, "XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QStringList startupDataFolders(const QString& home) {
  return startupXdgFolders(home, "XDG_DATA_HOME", QStringLiteral(".local/share"));
}

// The desktop entry spec's escapes of a value.
QString startupDesktopUnescaped(const QString& value) {
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value.at(i);
    if (c != QLatin1Char('\\') || i + 1 == value.size()) {
      out += c;
      continue;
    }
    const QChar next = value.at(++i);
    if (next == QLatin1Char('s'))
      out += QLatin1Char(' ');
    else if (next == QLatin1Char('n'))
      out += QLatin1Char('\n');
    else if (next == QLatin1Char('t'))
      out += QLatin1Char('\t');
    else if (next == QLatin1Char('r'))
      out += QLatin1Char('\r');
    else if (next == QLatin1Char('\\'))
      out += QStringLiteral("\\\\");  // kept for the Exec quoting below
    else
      out += QLatin1Char('\\') + next;
  }
  return out;
}

// The words of a desktop entry's Exec value: double quotes with their escapes, field codes left
// out, "%%" as "%".
QStringList startupDesktopExecWords(const QString& value, const QString& home) {
  QStringList words;
  QString word;
  bool inWord = false;
  bool quoted = false;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value.at(i);
    if (quoted) {
      if (c == QLatin1Char('\\') && i + 1 < value.size()) {
        word += value.at(++i);
      } else if (c == QLatin1Char('"')) {
        quoted = false;
      } else {
        word += c;
      }
      continue;
    }
    if (c == QLatin1Char('"')) {
      quoted = true;
      inWord = true;
    } else if (c.isSpace()) {
      if (inWord) words << word;
      word.clear();
      inWord = false;
    } else if (c == QLatin1Char('\\') && i + 1 < value.size()) {
      word += value.at(++i);
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words << word;
  QStringList kept;
  static const QRegularExpression fieldCode(QStringLiteral("^%[fFuUdDnNickvm]$"));
  for (QString& each : words) {
    if (fieldCode.match(each).hasMatch()) continue;
    each.replace(QStringLiteral("%%"), QStringLiteral("%"));
    if (each == QLatin1String("~") || each.startsWith(QLatin1String("~/")))
      each = home + each.mid(1);
    kept << each;
  }
  return kept;
}

// A desktop entry's programs: Exec and TryExec of every group (its actions too), from its Path.
void startupAddDesktopEntry(StartupReader& reader, const QString& file, const QString& home,
                            const QString& why, StartupNamed& named) {
  const QStringList lines = QString::fromUtf8(reader.read(file)).split(QLatin1Char('\n'));
  QString cwd = home;
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1String("Path="))) {
      cwd = startupResolve(line.mid(5).trimmed(), home);
      startupAddFolder(named, cwd, why);
    }
  }
  const StartupVars vars = startupVars(home);
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals <= 0 || line.startsWith(QLatin1Char('#'))) continue;
    const QString key = line.left(equals).trimmed();
    const QString value = startupDesktopUnescaped(line.mid(equals + 1).trimmed());
    if (key == QLatin1String("TryExec")) {
      const QStringList words = startupDesktopExecWords(value, home);
      if (!words.isEmpty()) startupAddCommand({words.first()}, cwd, vars, why, named);
    } else if (key == QLatin1String("Exec")) {
      startupAddCommand(startupDesktopExecWords(value, home), cwd, vars, why, named);
    }
  }
}

// A systemd unit's programs: every Exec line (drop-ins the same), with `%h` and `$HOME` as the
// home, the line's prefixes taken off, from its WorkingDirectory.
void startupAddUnit(StartupReader& reader, const QString& file, const QString& home,
                    const QString& why, StartupNamed& named) {
  QString text = QString::fromUtf8(reader.read(file));
  text.replace(QStringLiteral("\\\n"), QStringLiteral(" "));
  const QStringList lines = text.split(QLatin1Char('\n'));
  static const QSet<QString> keys{
      QStringLiteral("ExecStart"),     QStringLiteral("ExecStartPre"),
      QStringLiteral("ExecStartPost"), QStringLiteral("ExecStop"),
      QStringLiteral("ExecStopPre"),   QStringLiteral("ExecStopPost"),
      QStringLiteral("ExecReload"),    QStringLiteral("ExecCondition"),
  };
  const auto specifiers = [&home](QString value) {
    value.replace(QStringLiteral("%%"), QStringLiteral("\x01"));
    value.replace(QStringLiteral("%h"), home);
    value.replace(QStringLiteral("\x01"), QStringLiteral("%"));
    return value;
  };
  QString cwd = home;
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (!line.startsWith(QLatin1String("WorkingDirectory="))) continue;
    QString value = specifiers(line.mid(17).trimmed());
    if (value.startsWith(QLatin1Char('-'))) value = value.mid(1);
    if (value == QLatin1String("~") || value.startsWith(QLatin1String("~/")))
      value = home + value.mid(1);
    if (value.startsWith(QLatin1Char('/'))) {
      cwd = QDir::cleanPath(value);
      startupAddFolder(named, cwd, why);
    }
  }
  const StartupVars vars = startupVars(home);
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals <= 0 || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
      continue;
    if (!keys.contains(line.left(equals).trimmed())) continue;
    QString value = specifiers(line.mid(equals + 1).trimmed());
    qsizetype prefix = 0;
    bool argv0 = false;
    while (prefix < value.size() && QStringView(u"-@:+!").contains(value.at(prefix))) {
      if (value.at(prefix) == QLatin1Char('@')) argv0 = true;
      ++prefix;
    }
    value = value.mid(prefix);
    // systemd reads a line as words, not as a shell line; its quoting is the shell's.
    for (QStringList words : startupShellCommands(value, vars)) {
      if (argv0 && words.size() > 1) words.removeAt(1);
      startupAddCommand(words, cwd, vars, why, named);
      argv0 = false;
    }
  }
}

// The user's crontab, as `crontab -l` prints it; empty without the program or a crontab.
QString startupCrontabText(const QString& program) {
  QProcess process;
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, {QStringLiteral("-l")});
  if (!process.waitForFinished(60'000)) {
    process.kill();
    process.waitForFinished(5'000);
    return {};
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

void startupAddCrontab(const QString& text, const QString& home, StartupNamed& named) {
  const QString why = QStringLiteral("你的 crontab 会按时在沙箱之外运行这个文件。");
  const StartupVars vars = startupVars(home);
  static const QRegularExpression environment(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*\\s*="));
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  for (const QString& raw : text.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || environment.match(line).hasMatch())
      continue;
    // Five time fields, or one "@" word, before the command.
    const int fields = line.startsWith(QLatin1Char('@')) ? 1 : 5;
    QString rest = line;
    for (int i = 0; i < fields; ++i) {
      const qsizetype space = rest.indexOf(spaces);
      if (space < 0) {
        rest.clear();
        break;
      }
      rest = rest.mid(space).trimmed();
    }
    // An unescaped "%" ends the command: what follows is its input.
    qsizetype cut = -1;
    for (qsizetype i = 0; i < rest.size(); ++i) {
      if (rest.at(i) == QLatin1Char('\\')) {
        ++i;
      } else if (rest.at(i) == QLatin1Char('%')) {
        cut = i;
        break;
      }
    }
    startupAddShellText(cut < 0 ? rest : rest.left(cut), home, vars, why, named);
  }
}

// The start-up files of the user's shells, relative to the home folder.
constexpr const char* kStartupShellFiles[] = {
    ".profile", ".bash_profile", ".bash_login", ".bashrc", ".bash_logout",
    ".zshenv",  ".zprofile",     ".zshrc",      ".zlogin", ".zlogout",
};

// Reads a shell start-up file for what it sources (`source X`, `. X`), and what those source in
// turn; simple assignments are followed, so `. "$NVM_DIR/nvm.sh"` names its file.
void startupAddShellFile(StartupReader& reader, const QString& file, const QString& home,
                         StartupVars& vars, QSet<QString>& seen, QStringList& shellFiles,
                         StartupNamed& named) {
  const QString real = ScopedPath::canonicalPath(file).value_or(file);
  if (seen.contains(real)) return;
  seen.insert(real);
  shellFiles << file;
  const QString text = QString::fromUtf8(reader.read(file));
  if (text.isEmpty()) return;
  const QString sourceWhy =
      QStringLiteral("shell 启动文件 %1 会在你打开终端或登录时执行（source）这个文件。")
          .arg(PathParts::shown(file, home));
  // The words each `for NAME in …` loop of the file takes its variable through.
  QHash<QString, QStringList> loopWords;
  const auto addSourced = [&](const QString& argument) {
    // A file named at run time (`$D/x.sh` with D from `$(dirname "$BASH_SOURCE")`, a command's
    // output, a variable not set here) is most often beside the file that sources it: what lies
    // in that folder counts.
    if (argument.isEmpty() || argument.contains(QLatin1Char('$')) ||
        argument.contains(QLatin1Char('`'))) {
      startupAddFolder(named, PathParts::parent(file), sourceWhy);
      return;
    }
    const QString sourced = startupResolve(argument, home);
    if (startupHasGlob(argument)) {
      startupAddGlob(named, sourced, sourceWhy);
      return;
    }
    startupAddPlace(named.programs, sourced, sourceWhy);
    startupAddShellFile(reader, sourced, home, vars, seen, shellFiles, named);
  };
  StartupShellText commands(text, vars);
  while (std::optional<QStringList> command = commands.next()) {
    QStringList words = *command;
    // A glob (a loop over a folder's files, most often) names whatever it matches then.
    for (const QString& word : std::as_const(words)) {
      if (word.startsWith(QLatin1Char('/')) && startupHasGlob(word))
        startupAddGlob(named, word, sourceWhy);
    }
    if (words.size() > 2 && words.first() == QLatin1String("for") &&
        words.at(2) == QLatin1String("in")) {
      loopWords.insert(words.at(1), words.mid(3));
      continue;
    }
    while (!words.isEmpty() && startupIsKeyword(words.first())) words.removeFirst();
    if (words.isEmpty()) continue;
    static const QSet<QString> declarations{QStringLiteral("export"), QStringLiteral("local"),
                                            QStringLiteral("declare"), QStringLiteral("typeset"),
                                            QStringLiteral("readonly")};
    if (declarations.contains(words.first())) {
      words.removeFirst();
      while (!words.isEmpty() && words.first().startsWith(QLatin1Char('-'))) words.removeFirst();
    }
    if (!words.isEmpty() && words.first() == QLatin1String("set") && words.size() > 2 &&
        words.at(1).startsWith(QLatin1Char('-'))) {
      // fish: `set -gx NAME value…`.
      words.removeFirst();
      while (!words.isEmpty() && words.first().startsWith(QLatin1Char('-'))) words.removeFirst();
      if (words.size() > 1) vars.insert(words.first(), words.mid(1).join(QLatin1Char(':')));
      continue;
    }
    if (!words.isEmpty() && std::all_of(words.cbegin(), words.cend(), startupIsAssignment)) {
      for (const QString& word : words) {
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        vars.insert(word.left(equals).remove(QLatin1Char('+')), word.mid(equals + 1));
      }
      continue;
    }
    if (words.isEmpty()) continue;
    if (words.first() != QLatin1String(".") && words.first() != QLatin1String("source")) continue;
    // A command substitution ends the words here, leaving no argument.
    const QString argument = words.value(1);
    // A loop's variable stands for each word of its loop.
    QString loopName = argument.mid(1);
    if (loopName.startsWith(QLatin1Char('{')) && loopName.endsWith(QLatin1Char('}')))
      loopName = loopName.mid(1, loopName.size() - 2);
    if (argument.startsWith(QLatin1Char('$')) && loopWords.contains(loopName)) {
      for (const QString& word : loopWords.value(loopName)) addSourced(word);
      continue;
    }
    addSourced(argument);
  }
}

// Which crontab the program lists and whether it changed: the spool folders' states (a
// replaced crontab changes its folder), which a user may look at but not into.
QByteArray startupCrontabStamp(const QString& program) {
  if (program.isEmpty()) return QByteArrayLiteral("none");
  return program.toUtf8() + '\n' + startupStamp(QStringLiteral("/var/spool/cron/crontabs")) + '\n' +
         startupStamp(QStringLiteral("/var/spool/cron")) + '\n' +
         startupStamp(QStringLiteral("/var/spool/cron/tabs"));
}

// The desktop folders that hold the user's launchers.
QStringList startupDesktopFolders(const QString& home) {
  QStringList folders{PathParts::join(home, QStringLiteral("Desktop"))};
  const QString named = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!named.isEmpty() && QDir::cleanPath(named) != home &&
      !folders.contains(QDir::cleanPath(named)))
    folders << QDir::cleanPath(named);
  return folders;
}

// What the shells' start-up files source, with those files in `entries.shellFiles`.
void startupAddShellFiles(StartupReader& reader, const QString& home, const QStringList& configs,
                          UserStartup::Entries& entries, StartupNamed& named) {
  StartupVars vars = startupVars(home);
  QSet<QString> seen;
  for (const char* file : kStartupShellFiles) {
    startupAddShellFile(reader, PathParts::join(home, QLatin1String(file)), home, vars, seen,
                        entries.shellFiles, named);
    // zsh reads the rest of its files from ZDOTDIR once `.zshenv` names one.
    if (QLatin1String(file) == QLatin1String(".zshenv") &&
        vars.contains(QStringLiteral("ZDOTDIR"))) {
      const QString zdotdir = startupResolve(vars.value(QStringLiteral("ZDOTDIR")), home);
      for (const char* zsh : {".zshenv", ".zprofile", ".zshrc", ".zlogin", ".zlogout"}) {
        const QString path = PathParts::join(zdotdir, QLatin1String(zsh));
        startupAddPlace(
            entries.places, path,
            QStringLiteral("这是 shell 的启动文件，你每次打开终端或登录时都会执行它。"));
        startupAddShellFile(reader, path, home, vars, seen, entries.shellFiles, named);
      }
    }
  }
  for (const QString& config : configs) {
    const QString fish = PathParts::join(config, QStringLiteral("fish"));
    StartupVars fishVars = startupVars(home);
    startupAddShellFile(reader, PathParts::join(fish, QStringLiteral("config.fish")), home,
                        fishVars, seen, entries.shellFiles, named);
    const QString confd = PathParts::join(fish, QStringLiteral("conf.d"));
    entries.shellFiles << confd;
    for (const QString& name : reader.names(confd)) {
      if (name.endsWith(QLatin1String(".fish")))
        startupAddShellFile(reader, PathParts::join(confd, name), home, fishVars, seen,
                            entries.shellFiles, named);
    }
  }
}

struct StartupEntriesRead {
  UserStartup::Entries entries;
  QHash<QString, QByteArray> consulted;
};

StartupEntriesRead startupReadEntries(const QString& home, const QString& startupCrontabProgram) {
  StartupReader reader;
  UserStartup::Entries entries;
  StartupNamed named;
  const QStringList configs = startupConfigFolders(home);
  const QStringList data = startupDataFolders(home);

  const QString shellWhy =
      QStringLiteral("这是 shell 的启动文件，你每次打开终端或登录时都会执行它。");
  const QString sessionWhy = QStringLiteral("这是登录会话的启动文件，你下次登录时会读取或执行它。");
  for (const char* file : kStartupShellFiles)
    startupAddPlace(entries.places, PathParts::join(home, QLatin1String(file)), shellWhy);
  for (const char* file : {".xprofile", ".xsessionrc", ".xinitrc", ".xsession", ".pam_environment"})
    startupAddPlace(entries.places, PathParts::join(home, QLatin1String(file)), sessionWhy);
  for (const QString& config : configs) {
    startupAddPlace(
        entries.places, PathParts::join(config, QStringLiteral("autostart")),
        QStringLiteral("这里是登录桌面时的自启动项，其中的条目会在你登录时在沙箱之外运行。"));
    startupAddPlace(
        entries.places, PathParts::join(config, QStringLiteral("systemd")),
        QStringLiteral("这里是 systemd "
                       "用户单元，它们会在你登录、定时器到点或被别的单元拉起时在沙箱之外运行。"));
    startupAddPlace(
        entries.places, PathParts::join(config, QStringLiteral("environment.d")),
        QStringLiteral("这里是登录会话的环境设置，你下次登录时它决定会话里运行哪些程序。"));
    startupAddPlace(entries.places, PathParts::join(config, QStringLiteral("mimeapps.list")),
                    QStringLiteral("这是默认应用的设置，它决定你打开文件时运行哪个程序。"));
    startupAddPlace(
        entries.places, PathParts::join(config, QStringLiteral("fish")),
        QStringLiteral(
            "这里是 fish 的配置和函数，你每次打开 fish 或输入其中函数的名字时都会执行它们。"));
  }
  for (const QString& folder : data) {
    startupAddPlace(entries.places, PathParts::join(folder, QStringLiteral("applications")),
                    QStringLiteral("这里是应用菜单项，你从菜单打开应用时会运行其中写下的命令。"));
    startupAddPlace(
        entries.places, PathParts::join(folder, QStringLiteral("systemd")),
        QStringLiteral("这里是 systemd "
                       "用户单元，它们会在你登录、定时器到点或被别的单元拉起时在沙箱之外运行。"));
  }
  for (const QString& prefix : ScopedPath::interpreterPrefixes())
    startupAddPlace(
        entries.places, PathParts::join(home, prefix),
        QStringLiteral("这是 Python 的安装 ~/%1，你以后运行其中的 python、读取表格时都会执行它。")
            .arg(prefix));

  startupAddShellFiles(reader, home, configs, entries, named);

  // The desktop's entries: autostart, the menu, the launchers on the desktop. An entry linked in
  // from elsewhere is a start-up file where it lies.
  const auto addDesktopEntries = [&](const QStringList& files, const QString& placeWhy,
                                     const QString& programWhy) {
    for (const QString& file : files) {
      if (!file.endsWith(QLatin1String(".desktop"))) continue;
      startupAddPlace(entries.places, file, placeWhy);
      startupAddDesktopEntry(reader, file, home, programWhy.arg(PathParts::shown(file, home)),
                             named);
    }
  };
  const auto namedIn = [&reader](const QString& folder) {
    QStringList files;
    for (const QString& name : reader.names(folder)) files << PathParts::join(folder, name);
    return files;
  };
  for (const QString& config : configs)
    addDesktopEntries(
        namedIn(PathParts::join(config, QStringLiteral("autostart"))),
        QStringLiteral("这是登录桌面时的自启动项，它会在你登录时在沙箱之外运行其中写下的命令。"),
        QStringLiteral("自启动项 %1 会在你登录桌面时在沙箱之外运行这个文件。"));
  for (const QString& folder : data)
    addDesktopEntries(
        reader.filesBelow(PathParts::join(folder, QStringLiteral("applications"))),
        QStringLiteral("这是应用菜单项，你从菜单打开它时会在沙箱之外运行其中写下的命令。"),
        QStringLiteral("应用菜单项 %1 会在你从菜单打开它时在沙箱之外运行这个文件。"));
  for (const QString& desktop : startupDesktopFolders(home))
    addDesktopEntries(
        namedIn(desktop),
        QStringLiteral("这是桌面上的启动器，你双击它时会在沙箱之外运行其中写下的命令。"),
        QStringLiteral("桌面启动器 %1 会在你双击它时在沙箱之外运行这个文件。"));

  // systemd's user units, drop-ins and timers alike: a timer starts a unit of these folders.
  QStringList unitFolders;
  for (const QString& config : configs)
    unitFolders << PathParts::join(config, QStringLiteral("systemd/user"));
  for (const QString& folder : data)
    unitFolders << PathParts::join(folder, QStringLiteral("systemd/user"));
  for (const QString& folder : unitFolders) {
    for (const QString& file : reader.filesBelow(folder)) {
      // A unit linked in from elsewhere (a dotfiles folder) is a start-up file where it lies.
      startupAddPlace(
          entries.places, file,
          QStringLiteral(
              "这是 systemd 用户单元，它会在你登录、定时器到点或被别的单元拉起时在沙箱之外运行。"));
      startupAddUnit(
          reader, file, home,
          QStringLiteral(
              "systemd 用户单元 %1 会在它被拉起（登录、定时器到点）时在沙箱之外运行这个文件。")
              .arg(PathParts::shown(file, home)),
          named);
    }
  }

  if (!startupCrontabProgram.isEmpty())
    startupAddCrontab(startupCrontabText(startupCrontabProgram), home, named);

  entries.programs = named.programs;
  entries.commands = named.commands;
  entries.folders = named.folders;
  return {entries, reader.consulted()};
}

QString startupCrontabProgram() {
  return QStandardPaths::findExecutable(QStringLiteral("crontab"));
}

struct StartupEntriesCache {
  QByteArray key;
  QHash<QString, QByteArray> consulted;
  UserStartup::Entries entries;
};

std::mutex& startupEntriesLock() {
  static std::mutex lock;
  return lock;
}

QHash<QString, StartupEntriesCache>& startupEntriesCaches() {
  static QHash<QString, StartupEntriesCache> caches;
  return caches;
}

// What the entries depend on besides the files read: the XDG folders, the desktop folder, the
// crontab's state.
QByteArray startupEntriesKey(const QString& home, const QString& crontab) {
  return home.toUtf8() + '\n' + qgetenv("XDG_CONFIG_HOME") + '\n' + qgetenv("XDG_DATA_HOME") +
         '\n' + QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toUtf8() + '\n' +
         startupCrontabStamp(crontab);
}

// ---- The shells' PATH ----

constexpr char kStartupPathMark[] = "VELTO-SHELL-PATH:";
// A shell whose start-up files have not let it print its PATH by then waits on something (a
// prompt, a network mount); it is killed and its PATH stays unknown.
constexpr std::chrono::seconds kStartupShellBound{60};

struct StartupInvocation {
  QString shell;
  QString program;
  QStringList arguments;
};

QString startupFindShell(const QString& name) {
  const QString found = QStandardPaths::findExecutable(name);
  if (!found.isEmpty()) return found;
  return QStandardPaths::findExecutable(
      name, {QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/local/bin")});
}

// Every installed shell, as a terminal or a login starts it: bash as a login and interactive
// shell and as a terminal's interactive one (which alone reads `~/.bashrc` when `~/.profile`
// does not source it), zsh and fish as login and interactive shells, and `sh -l` for the login
// profile. Each prints its PATH on a line of its own after whatever its start-up files print.
QList<StartupInvocation> startupShellInvocations() {
  const QString posix = QStringLiteral("printf '\\n%s%s\\n' '") + QLatin1String(kStartupPathMark) +
                        QStringLiteral("' \"$PATH\"");
  const QString fish = QStringLiteral("printf '\\n%s%s\\n' '") + QLatin1String(kStartupPathMark) +
                       QStringLiteral("' (string join : $PATH)");
  const QStringList loginInteractive{QStringLiteral("-l"), QStringLiteral("-i"),
                                     QStringLiteral("-c")};
  QList<StartupInvocation> invocations;
  if (const QString bash = startupFindShell(QStringLiteral("bash")); !bash.isEmpty()) {
    invocations << StartupInvocation{QStringLiteral("bash"), bash,
                                     loginInteractive + QStringList{posix}};
    invocations << StartupInvocation{
        QStringLiteral("bash"), bash, {QStringLiteral("-i"), QStringLiteral("-c"), posix}};
  }
  if (const QString zsh = startupFindShell(QStringLiteral("zsh")); !zsh.isEmpty())
    invocations << StartupInvocation{QStringLiteral("zsh"), zsh,
                                     loginInteractive + QStringList{posix}};
  if (const QString fishShell = startupFindShell(QStringLiteral("fish")); !fishShell.isEmpty())
    invocations << StartupInvocation{QStringLiteral("fish"), fishShell,
                                     loginInteractive + QStringList{fish}};
  if (const QString sh = startupFindShell(QStringLiteral("sh")); !sh.isEmpty())
    invocations << StartupInvocation{
        QStringLiteral("sh"), sh, {QStringLiteral("-l"), QStringLiteral("-c"), posix}};
  return invocations;
}

// The PATH the shell ends its start-up with, run with `home` as HOME, in a session of its own
// (no terminal to take over); none when it did not print it.
std::optional<QString> startupReadShellPath(const StartupInvocation& how, const QString& home) {
  QProcess shell;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home);
  shell.setProcessEnvironment(environment);
  shell.setWorkingDirectory(home);
  shell.setStandardInputFile(QProcess::nullDevice());
  shell.setStandardErrorFile(QProcess::nullDevice());
  shell.setChildProcessModifier([] { ::setsid(); });
  const QDeadlineTimer deadline(kStartupShellBound);
  const auto remaining = [&deadline] { return int(std::max<qint64>(1, deadline.remainingTime())); };
  shell.start(how.program, how.arguments);
  if (!shell.waitForStarted(remaining())) return std::nullopt;
  if (!shell.waitForFinished(remaining())) {
    // The shell leads its own process group: what it started goes with it.
    if (const qint64 pid = shell.processId(); pid > 0) ::kill(-pid_t(pid), SIGKILL);
    shell.kill();
    shell.waitForFinished(5'000);
    return std::nullopt;
  }
  const QByteArray mark = QByteArrayLiteral("\n") + kStartupPathMark;
  const QByteArray output = shell.readAllStandardOutput();
  const qsizetype at = output.lastIndexOf(mark);
  if (at < 0) return std::nullopt;
  const QByteArray rest = output.mid(at + mark.size());
  return QFile::decodeName(rest.left(rest.indexOf('\n')));
}

// One shell's read: run by whoever claims it first, the blocking pool's job or a caller off the
// main thread that cannot wait for a busy pool.
struct StartupShellRead {
  StartupShellRead(StartupInvocation how, QString home)
      : how(std::move(how)), home(std::move(home)), result(promise.get_future()) {}
  void runOnce() {
    if (claimed.exchange(true)) return;
    promise.set_value(startupReadShellPath(how, home));
  }
  bool ready() const {
    return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  const StartupInvocation how;
  const QString home;
  std::atomic<bool> claimed{false};
  std::promise<std::optional<QString>> promise;
  std::shared_future<std::optional<QString>> result;
};

struct StartupPathReads {
  QByteArray key;
  QList<std::shared_ptr<StartupShellRead>> shells;
};

std::mutex& startupPathReadsLock() {
  static std::mutex lock;
  return lock;
}

QHash<QString, std::shared_ptr<StartupPathReads>>& startupPathReadsByHome() {
  static QHash<QString, std::shared_ptr<StartupPathReads>> reads;
  return reads;
}

// The homes whose reads were asked for and are being queued.
QHash<QString, int>& startupPathStartsPending() {
  static QHash<QString, int> pending;
  return pending;
}

std::shared_ptr<StartupShellRead> startupQueuedRead(const StartupInvocation& how,
                                                    const QString& home) {
  auto read = std::make_shared<StartupShellRead>(how, home);
  backgroundThreadPool(BackgroundPool::blocking).start(QRunnable::create([read] {
    read->runOnce();
  }));
  return read;
}

// The system's start-up files of the shells, which every user's shells read first.
QStringList startupSystemShellFiles() {
  QStringList files{
      QStringLiteral("/etc/profile"),     QStringLiteral("/etc/bash.bashrc"),
      QStringLiteral("/etc/environment"), QStringLiteral("/etc/zshenv"),
      QStringLiteral("/etc/zprofile"),    QStringLiteral("/etc/zshrc"),
      QStringLiteral("/etc/zlogin"),      QStringLiteral("/etc/fish/config.fish"),
  };
  for (const QString& folder : {QStringLiteral("/etc/profile.d"), QStringLiteral("/etc/zsh"),
                                QStringLiteral("/etc/fish/conf.d")}) {
    files << folder;
    for (const QString& name :
         QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
      files << PathParts::join(folder, name);
  }
  return files;
}

// What a PATH read depends on: the home, this process's PATH (the shells start from it) and the
// state of every start-up file the shells read, what they source included (read here alone:
// the rest of the entries may need a program's output).
QByteArray startupPathKey(const QString& home) {
  QByteArray key = home.toUtf8() + '\n' + qgetenv("PATH");
  StartupReader reader;
  UserStartup::Entries shells;
  StartupNamed named;
  startupAddShellFiles(reader, home, startupConfigFolders(home), shells, named);
  QStringList files = shells.shellFiles;
  files << startupSystemShellFiles();
  for (const QString& file : files)
    key += '\n' + QFile::encodeName(file) + '=' + startupStamp(file);
  return key;
}

// The read for `home` as its files stand now, queued when there was none; with `retry`, a shell
// whose read ended without a PATH is read again.
std::shared_ptr<StartupPathReads> startupCurrentReads(const QString& home, bool retry) {
  const QByteArray key = startupPathKey(home);
  const std::lock_guard guard(startupPathReadsLock());
  std::shared_ptr<StartupPathReads>& reads = startupPathReadsByHome()[home];
  if (!reads || reads->key != key) {
    auto fresh = std::make_shared<StartupPathReads>();
    fresh->key = key;
    for (const StartupInvocation& how : startupShellInvocations())
      fresh->shells << startupQueuedRead(how, home);
    reads = fresh;
  } else if (retry) {
    for (std::shared_ptr<StartupShellRead>& shell : reads->shells) {
      if (shell->ready() && !shell->result.get()) shell = startupQueuedRead(shell->how, home);
    }
  }
  return std::make_shared<StartupPathReads>(*reads);
}

UserStartup::ShellPath startupParsedPath(const QString& shell, const QString& value,
                                         const QString& home) {
  UserStartup::ShellPath path{shell, true, {}, {}};
  if (value.isEmpty()) return path;
  for (QString entry : value.split(QLatin1Char(':'))) {
    if (entry == QLatin1String("~") || entry.startsWith(QLatin1String("~/")))
      entry = home + entry.mid(1);
    for (const QLatin1String variable : {QLatin1String("${HOME}"), QLatin1String("$HOME")}) {
      if (entry == variable || entry.startsWith(variable + QLatin1Char('/')))
        entry = home + entry.mid(variable.size());
    }
    if (entry.startsWith(QLatin1Char('~'))) continue;  // another user's home
    if (entry.startsWith(QLatin1Char('/'))) {
      const QString cleaned = QDir::cleanPath(entry);
      for (const QString& form : {cleaned, ScopedPath::canonicalPath(cleaned).value_or(cleaned)}) {
        if (!path.folders.contains(form)) path.folders << form;
      }
      continue;
    }
    // A relative entry is looked up from wherever the shell is: below any folder.
    QString relative = QDir::cleanPath(entry);
    while (relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")))
      relative = relative.mid(3);
    if (relative == QLatin1String(".")) relative.clear();
    if (!path.relative.contains(relative)) path.relative << relative;
  }
  return path;
}

}  // namespace

UserStartup::Entries UserStartup::entries(const QString& home) {
  const QString crontab = startupCrontabProgram();
  const QByteArray key = startupEntriesKey(home, crontab);
  StartupEntriesCache cached;
  {
    const std::lock_guard guard(startupEntriesLock());
    cached = startupEntriesCaches().value(home);
  }
  if (cached.key == key) {
    bool same = true;
    for (auto it = cached.consulted.cbegin(); same && it != cached.consulted.cend(); ++it)
      same = startupStamp(it.key()) == it.value();
    if (same) return cached.entries;
  }
  StartupEntriesRead read = startupReadEntries(home, crontab);
  const std::lock_guard guard(startupEntriesLock());
  startupEntriesCaches().insert(home, {key, read.consulted, read.entries});
  return read.entries;
}

void UserStartup::startPathReads(const QString& home) {
  if (home.isEmpty()) return;
  {
    const std::lock_guard guard(startupPathReadsLock());
    ++startupPathStartsPending()[home];
  }
  // Even the key (the start-up files' states) is read off the calling thread.
  backgroundThreadPool(BackgroundPool::blocking).start(QRunnable::create([home] {
    startupCurrentReads(home, true);
    const std::lock_guard guard(startupPathReadsLock());
    if (--startupPathStartsPending()[home] <= 0) startupPathStartsPending().remove(home);
  }));
}

bool UserStartup::pathReadsStarted(const QString& home) {
  {
    const std::lock_guard guard(startupPathReadsLock());
    if (startupPathStartsPending().value(home) > 0) return true;
  }
  const QByteArray key = startupPathKey(home);
  const std::lock_guard guard(startupPathReadsLock());
  const std::shared_ptr<StartupPathReads> reads = startupPathReadsByHome().value(home);
  return reads && reads->key == key;
}

QList<UserStartup::ShellPath> UserStartup::shellPaths(const QString& home) {
  QList<ShellPath> paths;
  if (!home.isEmpty()) {
    const std::shared_ptr<StartupPathReads> reads = startupCurrentReads(home, false);
    const bool mainThread = MainThreadCheck::isMainThread();
    for (const std::shared_ptr<StartupShellRead>& read : reads->shells) {
      if (!mainThread) read->runOnce();
      if (mainThread && !read->ready()) {
        paths << ShellPath{read->how.shell, false, {}, {}};
        continue;
      }
      const std::optional<QString> value = read->result.get();
      paths << (value ? startupParsedPath(read->how.shell, *value, home)
                      : ShellPath{read->how.shell, false, {}, {}});
    }
  }
  // The desktop session's own PATH, which the programs it starts inherit.
  paths << startupParsedPath(QStringLiteral("桌面会话"), qEnvironmentVariable("PATH"), home);
  return paths;
}

bool UserStartup::Place::names(const QString& candidate) const {
  if (!pattern) return candidate == path;
  // The shell's own rule: a `*` or `?` never stands for a `/`. A file whose name starts with a
  // dot matches as well, whatever the shell's options.
  const QRegularExpression glob = QRegularExpression::fromWildcard(path, Qt::CaseSensitive);
  return glob.isValid() && glob.match(candidate).hasMatch();
}

UserStartup::Named UserStartup::shellTextNames(const QString& text, const QString& cwd,
                                               const QString& home, const QString& why) {
  StartupNamed named;
  startupAddShellText(text, cwd, startupVars(home), why, named);
  return {named.programs, named.folders, named.commands};
}

QStringList UserStartup::usualCommandFolders(const QString& home) {
  QStringList folders;
  for (const char* relative : {"bin", ".local/bin", "go/bin", ".cargo/bin", ".npm-global/bin"}) {
    const QString path = PathParts::join(home, QLatin1String(relative));
    folders << ScopedPath::canonicalPath(path).value_or(path);
  }
  return folders;
}
