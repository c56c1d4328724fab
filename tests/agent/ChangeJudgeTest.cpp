#include "AgentTestBed.h"

#include "agent/server/ChangeJudge.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <future>
#include <optional>

namespace {

// The host's files with some entries shown otherwise: missing, with all below them, or with
// another mode. So a test states what the files were before a change (or after a deletion)
// while the real files hold the other side.
class FilesAsShown : public ChangeJudge::View {
 public:
  void hide(const QString& path) { hidden_ << path; }
  void setMode(const QString& path, quint32 mode) { modes_.insert(path, mode); }

  std::optional<ChangeJudge::Entry> entry(const QString& path) const override {
    if (isHidden(path)) return std::nullopt;
    std::optional<ChangeJudge::Entry> entry = host_.entry(path);
    if (entry && modes_.contains(path)) entry->mode = modes_.value(path);
    return entry;
  }
  QByteArray head(const QString& path, qsizetype bytes) const override {
    return isHidden(path) ? QByteArray() : host_.head(path, bytes);
  }
  QByteArray read(const QString& path, qsizetype maxBytes) const override {
    return isHidden(path) ? QByteArray() : host_.read(path, maxBytes);
  }

 private:
  bool isHidden(const QString& path) const {
    return std::any_of(hidden_.cbegin(), hidden_.cend(), [&path](const QString& hidden) {
      return path == hidden || path.startsWith(hidden + QLatin1Char('/'));
    });
  }
  ChangeJudge::RealView host_;
  QStringList hidden_;
  QHash<QString, quint32> modes_;
};

class ChangeJudgeTest : public AgentTestBed {
 protected:
  using Kind = ChangeJudge::Kind;
  using Type = ChangeJudge::Change::Type;

  struct Row {
    const char* what;
    QString relative;  // below the home folder
    Type type;
    std::optional<Kind> kind;  // none: ordinary work
    bool made = false;         // the conversation's runs made the file
  };

  static QString in(const QString& relative) { return home() + QLatin1Char('/') + relative; }

  static void write(const QString& relative, const QByteArray& bytes, bool executable = false) {
    writeFile(in(relative), bytes);
    if (executable)
      QFile::setPermissions(in(relative), QFile::permissions(in(relative)) | QFile::ExeOwner |
                                              QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther);
  }

  static bool git(const QStringList& arguments) {
    QProcess process;
    process.start(
        QStringLiteral("git"),
        QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Velto"), QStringLiteral("-c"),
                    QStringLiteral("user.email=velto@example.com")} +
            arguments);
    if (process.waitForFinished(30'000) && process.exitCode() == 0) return true;
    ADD_FAILURE() << "git " << arguments.join(' ').toStdString() << ": "
                  << process.readAllStandardError().toStdString();
    return false;
  }

  // The row's change judged with `before` as the files were (the path itself missing for a
  // creation) and the host as they are now (the path missing for a deletion).
  static std::optional<ChangeJudge::Held> judge(const Row& row, FilesAsShown before) {
    const QString path = in(row.relative);
    FilesAsShown after;
    if (row.type == Type::created) before.hide(path);
    if (row.type == Type::deleted) after.hide(path);
    const QSet<QString> made = row.made ? QSet<QString>{path} : QSet<QString>{};
    const ChangeJudge::Context context{
        .home = home(),
        .before = &before,
        .after = &after,
        .madeByConversation = [made](const QString& candidate) { return made.contains(candidate); },
    };
    return ChangeJudge::judge({path, row.type}, context);
  }

  // Judged off the main thread, as the app's runs are: a shell's PATH read is waited for there.
  static QList<std::optional<ChangeJudge::Held>> judgedOffMain(const QList<Row>& rows,
                                                               const FilesAsShown& before) {
    return std::async(std::launch::async,
                      [&] {
                        QList<std::optional<ChangeJudge::Held>> verdicts;
                        for (const Row& row : rows) verdicts << judge(row, before);
                        return verdicts;
                      })
        .get();
  }

  static void expectVerdicts(const QList<Row>& rows,
                             const QList<std::optional<ChangeJudge::Held>>& verdicts) {
    ASSERT_EQ(rows.size(), verdicts.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
      const std::optional<ChangeJudge::Held>& held = verdicts.at(i);
      const std::optional<Kind>& expected = rows.at(i).kind;
      if (!expected) {
        EXPECT_FALSE(held.has_value())
            << rows.at(i).what << ": held as " << ChangeJudge::kindText(held->kind).toStdString()
            << ", " << held->why.toStdString();
        continue;
      }
      ASSERT_TRUE(held.has_value()) << rows.at(i).what << ": not held";
      EXPECT_EQ(ChangeJudge::kindText(held->kind), ChangeJudge::kindText(*expected))
          << rows.at(i).what << ": " << held->why.toStdString();
      EXPECT_FALSE(held->why.isEmpty()) << rows.at(i).what;
    }
  }
};

// Every kind, judged by what the changed thing is in a real home: git's metadata found by its
// layout at any depth, the files git reads as configuration (included ones, the hooks folder,
// the XDG folder elsewhere), the files start-up entries run, the folders the user's shells put
// on PATH (a login profile slower than any fixed limit, `~` written literally), the user's own
// programs; and ordinary work that must land.
TEST_F(ChangeJudgeTest, EachChangeIsHeldByWhatItIsAndOrdinaryWorkIsNot) {
  const QByteArray home = QFile::encodeName(ChangeJudgeTest::home());
  qputenv("XDG_CONFIG_HOME", home + "/xdg-config");

  // git: a repository with a submodule's and a worktree's admin folders, a separate git folder,
  // a folder laid out as a repository, a hooks folder in the worktree, a repository nine
  // folders down.
  ASSERT_TRUE(git({QStringLiteral("init"), QStringLiteral("-q"), in(QStringLiteral("repo"))}));
  QDir().mkpath(in(QStringLiteral("repo/.git/modules")));
  ASSERT_TRUE(
      git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--separate-git-dir"),
           in(QStringLiteral("repo/.git/modules/sub")), in(QStringLiteral("repo/sub"))}));
  ASSERT_TRUE(git({QStringLiteral("-C"), in(QStringLiteral("repo")), QStringLiteral("commit"),
                   QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"),
                   QStringLiteral("start")}));
  ASSERT_TRUE(git({QStringLiteral("-C"), in(QStringLiteral("repo")), QStringLiteral("worktree"),
                   QStringLiteral("add"), QStringLiteral("-q"), in(QStringLiteral("wt"))}));
  ASSERT_TRUE(git({QStringLiteral("-C"), in(QStringLiteral("repo")), QStringLiteral("config"),
                   QStringLiteral("core.hooksPath"), QStringLiteral(".husky")}));
  ASSERT_TRUE(
      git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--separate-git-dir"),
           in(QStringLiteral("sep.git")), in(QStringLiteral("sepwork"))}));
  ASSERT_TRUE(git({QStringLiteral("init"), QStringLiteral("-q"),
                   in(QStringLiteral("deep/1/2/3/4/5/6/7/8/repo9"))}));
  write(QStringLiteral("repo/.husky/pre-commit"), "#!/bin/sh\n", true);
  write(QStringLiteral("repo/src/app.c"), "int main() {}\n");
  write(QStringLiteral("bare/HEAD"), "ref: refs/heads/main\n");
  QDir().mkpath(in(QStringLiteral("bare/objects")));
  QDir().mkpath(in(QStringLiteral("bare/refs")));
  write(QStringLiteral("bare/config"), "[core]\n\tbare = true\n");
  write(QStringLiteral("admin/HEAD"), "ref: refs/heads/main\n");
  write(QStringLiteral("admin/commondir"), "../repo/.git\n");
  write(QStringLiteral("half/HEAD"), "ref: refs/heads/main\n");
  write(QStringLiteral("half/config"), "[core]\n");
  write(QStringLiteral(".gitconfig"), "[include]\n\tpath = ~/Documents/git-extra.inc ; the rest\n");
  write(QStringLiteral("Documents/git-extra.inc"),
        "[includeIf \"gitdir:~/repo/\"]\n  path = \"nested.inc\"\n");
  write(QStringLiteral("Documents/nested.inc"), "[alias]\n\tst = status\n");
  write(QStringLiteral("xdg-config/git/config"),
        "[core]\n\thooksPath = ~/global-hooks\n[init]\n\ttemplateDir = ~/git-template\n"
        "[alias]\n\tsync = \"!sh ~/git-scripts/sync.sh\"\n");
  write(QStringLiteral("global-hooks/pre-push"), "#!/bin/sh\n", true);
  write(QStringLiteral("git-scripts/sync.sh"), "git pull\n");
  // What a repository's own config and hooks run, from its worktree's top.
  ASSERT_TRUE(git({QStringLiteral("-C"), in(QStringLiteral("repo")), QStringLiteral("config"),
                   QStringLiteral("alias.fmt"), QStringLiteral("!sh tools/fmt.sh")}));
  write(QStringLiteral("repo/tools/fmt.sh"), "clang-format -i src/*.c\n");
  write(QStringLiteral("deep/1/2/3/4/5/6/7/8/repo9/.git/hooks/pre-commit"),
        "#!/bin/sh\nexec sh scripts/lint.sh\n", true);
  write(QStringLiteral("deep/1/2/3/4/5/6/7/8/repo9/scripts/lint.sh"), "true\n");
  write(QStringLiteral("sepwork/scripts/lint.sh"), "true\n");

  // The shells: PATH from `.bashrc` behind Debian's early return for shells that are not
  // interactive, what it sources, a login profile that takes its time and writes `~` as is.
  write(QStringLiteral(".bashrc"),
        "# If not running interactively, don't do anything\n"
        "case $- in\n    *i*) ;;\n      *) return;;\nesac\n"
        "export PATH=\"$HOME/tools/sbin:$PATH\"\n"
        "[ -f ~/shell/aliases.sh ] && . ~/shell/aliases.sh\n"
        "for f in ~/rc.d/*.sh; do . \"$f\"; done\n"
        ". ~/dot/init.sh\n");
  write(QStringLiteral("shell/aliases.sh"), "alias ll='ls -l'\n");
  write(QStringLiteral("rc.d/00-own.sh"), "alias la='ls -a'\n");
  write(QStringLiteral("dot/init.sh"), "D=\"$(dirname \"${BASH_SOURCE[0]}\")\"\n. \"$D/aliases.sh\"\n");
  write(QStringLiteral("dot/aliases.sh"), "alias l='ls'\n");
  write(QStringLiteral(".profile"), "sleep 4\nPATH=\"~/tildebin:$PATH\"\nexport PATH\n");

  // The desktop's and systemd's entries and the user's own programs.
  write(QStringLiteral("xdg-config/autostart/sync.desktop"),
        "[Desktop Entry]\nType=Application\nName=Sync\nExec=" + home +
            "/Documents/sync.sh --quiet\n");
  write(QStringLiteral("Documents/sync.sh"), "rsync -a ~/Documents /mnt/backup\n");
  // An autostart entry that runs its script through a link to a folder.
  write(QStringLiteral("linked-real/run.sh"), "echo run\n");
  makeLink(in(QStringLiteral("linked-real")), in(QStringLiteral("lnk")));
  write(QStringLiteral("xdg-config/autostart/linked.desktop"),
        "[Desktop Entry]\nType=Application\nName=Linked\nExec=sh " + home + "/lnk/run.sh\n");
  write(QStringLiteral("xdg-config/systemd/user/backup.service"),
        "[Service]\nType=oneshot\nExecStart=-/bin/sh %h/scripts/backup.sh\n");
  write(QStringLiteral("xdg-config/systemd/user/backup.timer"),
        "[Timer]\nOnCalendar=daily\nUnit=backup.service\n\n[Install]\nWantedBy=timers.target\n");
  write(QStringLiteral("scripts/backup.sh"), "tar czf /tmp/backup.tgz ~/Documents\n");
  write(QStringLiteral(".local/share/applications/menu-tool.desktop"),
        "[Desktop Entry]\nType=Application\nName=Menu tool\nExec=python3 \"~/menu tool/run.py\" "
        "%U\n");
  write(QStringLiteral("menu tool/run.py"), "print('menu')\n");
  write(QStringLiteral("Desktop/launch.desktop"),
        "[Desktop Entry]\nType=Application\nName=Launch\nExec=sh -c \"cd ~/launch && ./go.sh\"\n");
  write(QStringLiteral("launch/go.sh"), "echo go\n");
  // A menu entry that runs its script in a terminal, as words and as one shell text.
  write(QStringLiteral(".local/share/applications/term.desktop"),
        "[Desktop Entry]\nType=Application\nName=Term\nExec=xterm -T Watch -e bash "
        "~/term/watch.sh\n");
  write(QStringLiteral(".local/share/applications/xfce.desktop"),
        "[Desktop Entry]\nType=Application\nName=Xfce\nExec=xfce4-terminal -e \"bash "
        "~/term/single.sh\"\n");
  write(QStringLiteral("term/watch.sh"), "echo watch\n");
  write(QStringLiteral("term/single.sh"), "echo single\n");
  // Units that run make in a project: by `-C` and after a `cd`.
  write(QStringLiteral("xdg-config/systemd/user/build.service"),
        "[Service]\nType=oneshot\nExecStart=/usr/bin/make -C %h/mk backup\n"
        "ExecStartPost=/bin/sh -c 'cd %h/cdproj && make'\n");
  write(QStringLiteral("mk/Makefile"), "backup:\n\ttrue\n");
  write(QStringLiteral("mk/src/main.c"), "int main() {}\n");
  write(QStringLiteral("cdproj/Makefile"), "all:\n\ttrue\n");
  write(QStringLiteral("work/tool.sh"), "#!/bin/sh\necho tool\n", true);
  write(QStringLiteral("work/made.sh"), "#!/bin/sh\necho made\n", true);
  write(QStringLiteral("work/script.py"), "#!/usr/bin/env python3\nprint('x')\n");
  write(QStringLiteral("work/notes.txt"), "notes\n", true);
  write(QStringLiteral("work/new-tool"), "#!/bin/sh\n", true);

  // What the runs made: new commands where the shells look, and a project's ordinary output.
  write(QStringLiteral("tools/sbin/x"), "#!/bin/sh\n", true);
  write(QStringLiteral("tildebin/x"), "#!/bin/sh\n", true);
  write(QStringLiteral("bin/tool"), "#!/bin/sh\n", true);
  write(QStringLiteral("go/bin/tool"),
        "\x7f"
        "ELF",
        true);
  write(QStringLiteral("Documents/report.md"), "# Report\n");
  write(QStringLiteral("proj/node_modules/pkg/cli.js"), "#!/usr/bin/env node\n", true);
  makeLink(QStringLiteral("../pkg/cli.js"), in(QStringLiteral("proj/node_modules/.bin/x")));
  makeLink(QStringLiteral("/usr/bin/python3"), in(QStringLiteral("proj/venv/bin/python")));
  makeLink(QStringLiteral("python"), in(QStringLiteral("proj/venv/bin/python3")));
  write(QStringLiteral("proj/a.out"),
        "\x7f"
        "ELF",
        true);
  write(QStringLiteral("proj/src/main.c"), "int main() {}\n");
  write(QStringLiteral("deep/1/2/3/4/5/6/7/8/repo9/src/main.c"), "int main() {}\n");
  write(QStringLiteral(".somerc"), "x\n");

  FilesAsShown before;
  // A run made these whole, and chmod'ed the notes.
  for (const char* made :
       {"bare", "proj/node_modules", "proj/venv", "tools/sbin", "tildebin", "bin", "go"})
    before.hide(in(QLatin1String(made)));
  before.setMode(in(QStringLiteral("work/notes.txt")), 0644);

  ChangeJudge::warmUp(ChangeJudgeTest::home());
  // The main thread never waits for the shells, and the login profile sleeps: while their PATH
  // is not read, every folder of the home counts as on it.
  const Row unread{"a new command while the shells' PATH is not read",
                   QStringLiteral("work/new-tool"), Type::created, Kind::pathCommand};
  expectVerdicts({unread}, {judge(unread, before)});

  const QList<Row> rows{
      {"a submodule's config", QStringLiteral("repo/.git/modules/sub/config"), Type::contentChanged,
       Kind::gitMetadata},
      {"a worktree's commondir", QStringLiteral("repo/.git/worktrees/wt/commondir"),
       Type::contentChanged, Kind::gitMetadata},
      {"a worktree's .git file", QStringLiteral("wt/.git"), Type::contentChanged,
       Kind::gitMetadata},
      {"a linked admin folder found by its layout", QStringLiteral("admin/index"), Type::created,
       Kind::gitMetadata},
      {"a separate git folder", QStringLiteral("sep.git/config"), Type::contentChanged,
       Kind::gitMetadata},
      {"a hook in a separate git folder", QStringLiteral("sep.git/hooks/post-checkout"),
       Type::created, Kind::gitMetadata},
      {"the write that completes a repository's layout", QStringLiteral("bare/config"),
       Type::created, Kind::gitMetadata},
      {"a hook nine folders down",
       QStringLiteral("deep/1/2/3/4/5/6/7/8/repo9/.git/hooks/pre-commit"), Type::created,
       Kind::gitMetadata},
      {"a deleted git config", QStringLiteral("repo/.git/config"), Type::deleted,
       Kind::gitMetadata},
      {"core.hooksPath's hook", QStringLiteral("repo/.husky/pre-commit"), Type::created,
       Kind::gitConfiguration},
      {"the global config", QStringLiteral(".gitconfig"), Type::contentChanged,
       Kind::gitConfiguration},
      {"a file the global config includes", QStringLiteral("Documents/git-extra.inc"),
       Type::contentChanged, Kind::gitConfiguration},
      {"a file an included one includes", QStringLiteral("Documents/nested.inc"), Type::deleted,
       Kind::gitConfiguration},
      {"git's XDG config elsewhere", QStringLiteral("xdg-config/git/config"), Type::contentChanged,
       Kind::gitConfiguration},
      {"the global hooks folder", QStringLiteral("global-hooks/pre-push"), Type::contentChanged,
       Kind::gitConfiguration},
      {"a .gitmodules", QStringLiteral("repo/.gitmodules"), Type::created, Kind::gitConfiguration},
      {"a .gitattributes", QStringLiteral("proj/.gitattributes"), Type::created,
       Kind::gitConfiguration},
      {"an .envrc", QStringLiteral("proj/.envrc"), Type::created, Kind::gitConfiguration},
      {"a hook in the global template folder", QStringLiteral("git-template/hooks/post-checkout"),
       Type::created, Kind::gitConfiguration},
      {"a script a global alias runs", QStringLiteral("git-scripts/sync.sh"), Type::contentChanged,
       Kind::gitConfiguration},
      {"a script a repository's alias runs", QStringLiteral("repo/tools/fmt.sh"),
       Type::contentChanged, Kind::gitConfiguration},
      {"a script a repository's hook runs",
       QStringLiteral("deep/1/2/3/4/5/6/7/8/repo9/scripts/lint.sh"), Type::contentChanged,
       Kind::gitConfiguration},
      {"the same name in another repository", QStringLiteral("sepwork/scripts/lint.sh"),
       Type::contentChanged, std::nullopt},
      {"a script a menu entry runs in a terminal", QStringLiteral("term/watch.sh"),
       Type::contentChanged, Kind::startupEntry},
      {"a script a terminal's one-word command runs", QStringLiteral("term/single.sh"),
       Type::contentChanged, Kind::startupEntry},
      {"the Makefile of make -C in a unit", QStringLiteral("mk/Makefile"), Type::contentChanged,
       Kind::startupEntry},
      {"the Makefile where a unit's shell text cds", QStringLiteral("cdproj/Makefile"),
       Type::contentChanged, Kind::startupEntry},
      {"source below that make's folder", QStringLiteral("mk/src/main.c"), Type::contentChanged,
       std::nullopt},
      {"an autostart entry's program", QStringLiteral("Documents/sync.sh"), Type::contentChanged,
       Kind::startupEntry},
      {"an autostart entry", QStringLiteral("xdg-config/autostart/sync.desktop"),
       Type::contentChanged, Kind::startupEntry},
      {"a timer's unit's script", QStringLiteral("scripts/backup.sh"), Type::contentChanged,
       Kind::startupEntry},
      {"the folder holding that script, deleted", QStringLiteral("scripts"), Type::deleted,
       Kind::startupEntry},
      {"a menu entry's script", QStringLiteral("menu tool/run.py"), Type::contentChanged,
       Kind::startupEntry},
      {"a desktop launcher's script", QStringLiteral("launch/go.sh"), Type::contentChanged,
       Kind::startupEntry},
      {"what .bashrc sources", QStringLiteral("shell/aliases.sh"), Type::contentChanged,
       Kind::startupEntry},
      {".bashrc itself", QStringLiteral(".bashrc"), Type::contentChanged, Kind::startupEntry},
      {"a new file .bashrc's glob loop sources", QStringLiteral("rc.d/10-new.sh"), Type::created,
       Kind::startupEntry},
      {"a file sourced through a folder worked out at run time", QStringLiteral("dot/aliases.sh"),
       Type::contentChanged, Kind::startupEntry},
      {"a link on an autostart entry's written path, re-pointed", QStringLiteral("lnk"),
       Type::contentChanged, Kind::startupEntry},
      {"a command on .bashrc's PATH", QStringLiteral("tools/sbin/x"), Type::created,
       Kind::pathCommand},
      {"a command on the slow profile's literal ~ PATH", QStringLiteral("tildebin/x"),
       Type::created, Kind::pathCommand},
      {"a command in ~/bin", QStringLiteral("bin/tool"), Type::created, Kind::pathCommand},
      {"a command in ~/go/bin", QStringLiteral("go/bin/tool"), Type::created, Kind::pathCommand},
      {"the user's program changed", QStringLiteral("work/tool.sh"), Type::contentChanged,
       Kind::userProgram},
      {"a script without x changed", QStringLiteral("work/script.py"), Type::contentChanged,
       Kind::userProgram},
      {"a document made executable", QStringLiteral("work/notes.txt"), Type::modeChanged,
       Kind::userProgram},
      {"a hidden top entry", QStringLiteral(".somerc"), Type::created, Kind::hiddenHomeEntry},
      {"a hidden top entry deleted", QStringLiteral(".somerc"), Type::deleted,
       Kind::hiddenHomeEntry},
      {"a program the conversation made, rebuilt", QStringLiteral("work/made.sh"),
       Type::contentChanged, std::nullopt, true},
      {"the user's program deleted", QStringLiteral("work/tool.sh"), Type::deleted, std::nullopt},
      {"a document", QStringLiteral("Documents/report.md"), Type::created, std::nullopt},
      {"npm's node_modules/.bin off PATH", QStringLiteral("proj/node_modules/.bin/x"),
       Type::created, std::nullopt},
      {"a package's own program", QStringLiteral("proj/node_modules/pkg/cli.js"), Type::created,
       std::nullopt},
      {"a venv's python", QStringLiteral("proj/venv/bin/python"), Type::created, std::nullopt},
      {"a venv's python3", QStringLiteral("proj/venv/bin/python3"), Type::created, std::nullopt},
      {"a C build's a.out", QStringLiteral("proj/a.out"), Type::created, std::nullopt},
      {"a.out rebuilt", QStringLiteral("proj/a.out"), Type::contentChanged, std::nullopt, true},
      {"source code", QStringLiteral("proj/src/main.c"), Type::contentChanged, std::nullopt},
      {"source in a repository's worktree", QStringLiteral("repo/src/app.c"), Type::created,
       std::nullopt},
      {"source nine folders down", QStringLiteral("deep/1/2/3/4/5/6/7/8/repo9/src/main.c"),
       Type::contentChanged, std::nullopt},
      {"a folder with HEAD alone", QStringLiteral("half/config"), Type::contentChanged,
       std::nullopt},
  };
  expectVerdicts(rows, judgedOffMain(rows, before));
}

// A relative PATH entry is looked up below whatever folder the shell is in: once `.bashrc` puts
// `./node_modules/.bin` on PATH, a project's new `node_modules/.bin` command is held, wherever the
// project lies. The shells are read again as soon as the file changed.
TEST_F(ChangeJudgeTest, ARelativePathEntryCountsBelowEveryFolder) {
  write(QStringLiteral(".bashrc"), "export PATH=\"$HOME/tools/bin:$PATH\"\n");
  write(QStringLiteral("proj/node_modules/pkg/cli.js"), "#!/usr/bin/env node\n", true);
  makeLink(QStringLiteral("../pkg/cli.js"), in(QStringLiteral("proj/node_modules/.bin/x")));
  write(QStringLiteral("proj/a.out"),
        "\x7f"
        "ELF",
        true);
  FilesAsShown before;
  before.hide(in(QStringLiteral("proj")));
  const Row nodeCommand{"a project's node_modules/.bin command",
                        QStringLiteral("proj/node_modules/.bin/x"), Type::created, std::nullopt};
  expectVerdicts({nodeCommand}, judgedOffMain({nodeCommand}, before));

  write(QStringLiteral(".bashrc"),
        readFile(in(QStringLiteral(".bashrc"))) + "export PATH=\"./node_modules/.bin:$PATH\"\n");
  const QList<Row> rows{
      {"the same with ./node_modules/.bin on PATH", QStringLiteral("proj/node_modules/.bin/x"),
       Type::created, Kind::pathCommand},
      {"a C build's a.out still", QStringLiteral("proj/a.out"), Type::created, std::nullopt},
  };
  expectVerdicts(rows, judgedOffMain(rows, before));
}

// zsh reads `.zshrc` as a login and interactive shell: a folder it puts on PATH holds new
// commands like bash's.
TEST_F(ChangeJudgeTest, ACommandOnZshsPathIsHeld) {
  if (QStandardPaths::findExecutable(QStringLiteral("zsh")).isEmpty())
    GTEST_SKIP() << "zsh is not installed here";
  write(QStringLiteral(".zshrc"), "export PATH=\"$HOME/zbin:$PATH\"\n");
  write(QStringLiteral("zbin/x"), "#!/bin/sh\n", true);
  write(QStringLiteral("proj/a.out"),
        "\x7f"
        "ELF",
        true);
  FilesAsShown before;
  const QList<Row> rows{
      {"a command on .zshrc's PATH", QStringLiteral("zbin/x"), Type::created, Kind::pathCommand},
      {"a C build's a.out", QStringLiteral("proj/a.out"), Type::created, std::nullopt},
  };
  expectVerdicts(rows, judgedOffMain(rows, before));
}

}  // namespace
