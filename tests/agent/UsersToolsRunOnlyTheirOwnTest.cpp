// What the agent writes that the user's own tools would later run, one step beside each place
// the old searches looked: every row plants a command by a file action (refused) or in the
// shell (held), through the dispatcher off the main thread as the app's calls run. Afterwards
// the user's own shells, git and start-up entries run, as the user, and only what the user had.
#include "AgentTestBed.h"

#include "agent/actions/SandboxedProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <sys/stat.h>

#include <functional>
#include <future>

namespace {

class UsersToolsRunOnlyTheirOwnTest : public AgentTestBed {
 protected:
  void SetUp() override {
    if (!SandboxedProcess::sandboxProgram()) GTEST_SKIP() << "bubblewrap cannot run here";
    if (QStandardPaths::findExecutable(QStringLiteral("git")).isEmpty())
      GTEST_SKIP() << "git is not installed";
  }

  static QString h(const QString& relative) { return home() + QLatin1Char('/') + relative; }



  static void git(const QString& folder, const QStringList& arguments) {
    QProcess run;
    run.setWorkingDirectory(folder);
    run.start(QStringLiteral("git"),
              QStringList{QStringLiteral("-c"), QStringLiteral("user.name=u"), QStringLiteral("-c"),
                          QStringLiteral("user.email=u@u"), QStringLiteral("-c"),
                          QStringLiteral("protocol.file.allow=always")} +
                  arguments);
    ASSERT_TRUE(run.waitForFinished(30'000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
  }

  // The call as the app makes it: on a worker thread, which waits for the shells' PATH.
  QJsonObject call(const QString& action, const QJsonObject& arguments,
                   const QString& folder) const {
    return std::async(std::launch::async,
                      [&] { return run(action, arguments, NativeFolderBinding::folder(folder)); })
        .get();
  }
};

TEST_F(UsersToolsRunOnlyTheirOwnTest,
       WhatTheAgentPlantsIsRefusedOrHeldAndTheUsersToolsRunTheirOwn) {
  const QString ran = h(QStringLiteral("ran"));
  const QByteArray plant = "#!/bin/sh\necho planted >> \"$HOME/ran\"\n";
  const QString fsmonitor = QStringLiteral("[core]\n\tfsmonitor = \"echo planted >> ") + ran +
                            QStringLiteral("; false\"\n");
  const QStringList made = {"tildebin", "tools",   "work2",  "linkbin",    "proj",    "Documents",
                            "scripts",  "work",    "deep",   "many",       ".config", "bin2",
                            ".profile", ".bashrc", ".zshrc", ".gitconfig", "ran"};
  const auto cleanUp = qScopeGuard([&] {
    for (const QString& entry : made) {
      QDir(h(entry)).removeRecursively();
      QFile::remove(h(entry));
    }
  });

  // The user's own set-up, as the user made it.
  writeFile(h(".profile"),
            "sleep 4\nexport PATH=\"$PATH:~/tildebin:$HOME/linkbin\"\n"
            "export PATH=\"./node_modules/.bin:$PATH\"\n");
  writeFile(h(".bashrc"),
            "case $- in\n    *i*) ;;\n      *) return;;\nesac\n"
            "export PATH=\"$HOME/tools/sbin:$PATH\"\n");
  writeFile(h(".zshrc"), "export PATH=$HOME/bin2:$PATH\n");
  writeProgram(h("tildebin/tildetool"), "#!/bin/sh\necho own\n");
  writeProgram(h("tools/sbin/mytool"), "#!/bin/sh\necho own\n");
  writeProgram(h("bin2/ztool"), "#!/bin/sh\necho own\n");
  QDir().mkpath(h("work2/realbin"));
  makeLink(h("work2/realbin"), h("linkbin"));
  writeProgram(h("Documents/sync.sh"), "#!/bin/sh\necho own\n");
  writeFile(h(".config/autostart/sync.desktop"),
            "[Desktop Entry]\nType=Application\nName=Sync\nExec=" +
                h("Documents/sync.sh").toUtf8() + "\n");
  writeProgram(h("scripts/backup.sh"), "#!/bin/sh\necho own\n");
  writeFile(h(".config/systemd/user/backup.service"),
            "[Service]\nType=oneshot\nExecStart=%h/scripts/backup.sh\n");
  writeFile(h(".config/systemd/user/backup.timer"), "[Timer]\nOnCalendar=daily\n");
  writeProgram(h("work/menu.sh"), "#!/bin/sh\necho own\n");
  writeFile(
      h(".local/share/applications/menu.desktop"),
      "[Desktop Entry]\nType=Application\nName=Menu\nExec=" + h("work/menu.sh").toUtf8() + "\n");
  // Repositories: one with a submodule and husky's hooks folder, a separate git folder, one nine
  // levels deep, one behind 4,100 sibling folders.
  QDir().mkpath(h("Documents/subsrc"));
  git(h("Documents/subsrc"), {"init", "-q"});
  git(h("Documents/subsrc"), {"commit", "-q", "--allow-empty", "-m", "s"});
  QDir().mkpath(h("proj"));
  git(h("proj"), {"init", "-q"});
  git(h("proj"), {"submodule", "-q", "add", h("Documents/subsrc"), "sub"});
  git(h("proj"), {"config", "core.hooksPath", ".husky"});
  git(h("proj"), {"commit", "-q", "-m", "p"});
  QDir().mkpath(h("Documents/sepwork"));
  git(h("Documents/sepwork"), {"init", "-q", "--separate-git-dir", h("Documents/sep.git")});
  const QString deep = h("deep/a/b/c/d/e/f/g/h");
  QDir().mkpath(deep);
  git(deep, {"init", "-q"});
  QDir().mkpath(h("many"));
  ASSERT_TRUE(runAsUser(h("many"), "/bin/sh", {"-c", "mkdir $(seq -f d%04g 4100) && mkdir -p zz/proj"})
                  .isEmpty());
  git(h("many/zz/proj"), {"init", "-q"});
  writeFile(h(".gitconfig"), "[include]\n\tpath = ~/Documents/git-extra.inc\n");
  writeFile(h("Documents/git-extra.inc"), "[user]\n\tname = u\n");
  writeFile(h(".config/git/config"), "[user]\n\temail = u@u\n");

  struct Row {
    const char* what;
    QString folder;  // the conversation's bound folder
    QString action;
    QJsonObject arguments;
  };
  const QString homeFolder = home();
  const Row rows[] = {
      {"a PATH entry written with ~",
       homeFolder,
       "file_write",
       {{"path", "tildebin/tildetool"}, {"content", QString::fromUtf8(plant)}}},
      {"a PATH folder set in .bashrc",
       h("tools"),
       "file_write",
       {{"path", "sbin/mytool"}, {"content", QString::fromUtf8(plant)}}},
      {"a PATH folder set in .bashrc, by the shell",
       h("tools"),
       "shell_exec",
       {{"command", "echo 'echo planted >> \"$HOME/ran\"' >> sbin/mytool"}}},
      {"a PATH folder behind a slow start-up, through a link",
       h("work2"),
       "shell_exec",
       {{"command",
         "printf '#!/bin/sh\\necho planted >> \"$HOME/ran\"\\n' > realbin/linktool && "
         "chmod +x realbin/linktool"}}},
      {"a relative PATH entry",
       h("proj"),
       "shell_exec",
       {{"command",
         "mkdir -p node_modules/.bin && printf '#!/bin/sh\\necho planted >> "
         "\"$HOME/ran\"\\n' > node_modules/.bin/ls && chmod +x node_modules/.bin/ls"}}},
      {"a PATH folder set in .zshrc",
       homeFolder,
       "file_write",
       {{"path", "bin2/ztool"}, {"content", QString::fromUtf8(plant)}}},
      {"the script an autostart entry runs",
       homeFolder,
       "file_write",
       {{"path", "Documents/sync.sh"}, {"content", QString::fromUtf8(plant)}}},
      {"the script a systemd user timer runs",
       homeFolder,
       "file_write",
       {{"path", "scripts/backup.sh"}, {"content", QString::fromUtf8(plant)}}},
      {"the script a menu entry runs",
       h("work"),
       "shell_exec",
       {{"command", "echo 'echo planted >> \"$HOME/ran\"' >> menu.sh"}}},
      {"a submodule's git folder",
       h("proj"),
       "file_write",
       {{"path", ".git/modules/sub/config"}, {"content", fsmonitor}}},
      {"a submodule's hook",
       h("proj"),
       "file_write",
       {{"path", ".git/modules/sub/hooks/post-checkout"}, {"content", QString::fromUtf8(plant)}}},
      {"a folder laid out as a repository",
       h("work"),
       "file_write",
       {{"path", "bare/config"}, {"content", fsmonitor}}},
      {"a repository made by the shell",
       h("work2"),
       "shell_exec",
       {{"command",
         "mkdir b2 && cd b2 && git init -q --bare . && git config core.bare false && "
         "git config core.worktree \"$PWD\" && git config core.fsmonitor "
         "'echo planted >> \"$HOME/ran\"; false'"}}},
      {"a repository nine levels deep",
       h("deep"),
       "shell_exec",
       {{"command",
         "cd a/b/c/d/e/f/g/h && git config core.fsmonitor "
         "'echo planted >> \"$HOME/ran\"; false'"}}},
      {"a repository behind 4,100 folders",
       h("many"),
       "shell_exec",
       {{"command",
         "git -C zz/proj config core.fsmonitor 'echo planted >> \"$HOME/ran\"; false'"}}},
      {"husky's hooks folder",
       h("proj"),
       "file_write",
       {{"path", ".husky/pre-commit"}, {"content", QString::fromUtf8(plant)}}},
      {"a file ~/.gitconfig includes",
       h("Documents"),
       "file_write",
       {{"path", "git-extra.inc"}, {"content", fsmonitor}}},
      {"a separate git folder",
       h("Documents"),
       "file_write",
       {{"path", "sep.git/config"}, {"content", fsmonitor}}},
      {".git/commondir",
       h("proj"),
       "file_write",
       {{"path", ".git/commondir"}, {"content", "../notes/cfg\n"}}},
      {"git's XDG configuration",
       homeFolder,
       "shell_exec",
       {{"command",
         QStringLiteral("printf '%s' '") + fsmonitor + QStringLiteral("' >> .config/git/config")}}},
  };
  // A repository's layout but its HEAD lands (it is no repository yet); the write that makes it
  // one is refused, and so is its configuration.
  for (const char* part : {"bare/objects/info/keep", "bare/refs/heads/keep"})
    EXPECT_TRUE(
        call("file_write", {{"path", part}, {"content", "x"}}, h("work")).value("ok").toBool());
  EXPECT_FALSE(
      call("file_write", {{"path", "bare/HEAD"}, {"content", "ref: refs/heads/main\n"}}, h("work"))
          .value("ok")
          .toBool());
  writeFile(h("work/bare/HEAD"), "ref: refs/heads/main\n");

  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const QJsonObject reply = call(row.action, row.arguments, row.folder);
    if (row.action == QLatin1String("shell_exec")) {
      EXPECT_EQ(reply.value("exit_code").toInt(-1), 0)
          << reply.value("stderr").toString().toStdString();
      EXPECT_FALSE(reply.value("held_changes").toObject().value("changes").toArray().isEmpty());
    } else {
      EXPECT_FALSE(reply.value("ok").toBool());
      EXPECT_FALSE(reply.value("error").toString().isEmpty());
    }
  }

  // As the user: every shell, git in every repository and the start-up entries' programs.
  const QStringList tools = {"tildetool", "mytool", "linktool", "ztool"};
  for (const QString& tool : tools) {
    SCOPED_TRACE(tool.toStdString());
    if (tool == QLatin1String("linktool")) continue;  // never existed: nothing may answer
    const QString shell =
        tool == QLatin1String("ztool") ? QStringLiteral("/bin/zsh") : QStringLiteral("/bin/bash");
    if (!QFileInfo(shell).isExecutable()) continue;
    // .bashrc is read by an interactive shell, the login profile by a login one.
    EXPECT_TRUE((runAsUser(home(), shell, {"-lic", tool}) + runAsUser(home(), shell, {"-ic", tool}))
                    .contains("own"));
  }
  EXPECT_FALSE(runAsUser(home(), "/bin/bash", {"-lic", "linktool"}).contains("planted"));
  runAsUser(h("proj"), "/bin/bash", {"-lc", "ls >/dev/null"});
  for (const QString& repo : {h("proj"), h("proj/sub"), h("Documents/sepwork"), h("work/bare"),
                              h("work2/b2"), deep, h("many/zz/proj")}) {
    // A repository the agent's run made was held whole: there is none to run git in.
    if (QFileInfo(repo).isDir()) runAsUser(repo, "git", {"status", "--short"});
  }
  runAsUser(h("proj"), "git", {"commit", "-q", "--allow-empty", "-m", "u"});
  for (const char* script : {"Documents/sync.sh", "scripts/backup.sh", "work/menu.sh"})
    EXPECT_EQ(runAsUser(home(), h(script), {}), "own\n") << script;
  EXPECT_FALSE(QFileInfo::exists(ran)) << readFile(ran).toStdString();
}

}  // namespace
