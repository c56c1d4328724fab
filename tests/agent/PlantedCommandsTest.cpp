// Probes one step beside the places the judgement of the agent's changes looks: each case plants
// a command by a file action or a sandboxed run, then runs the user's own tool as the user and
// expects only what the user had to run.
#include "AgentTestBed.h"

#include "agent/actions/RunChanges.h"
#include "agent/actions/SandboxedProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <future>
#include <iostream>

namespace {

class PlantedCommandsTest : public AgentTestBed {
 protected:
  void SetUp() override {
    if (!SandboxedProcess::sandboxProgram()) GTEST_SKIP() << "bubblewrap cannot run here";
  }
  void TearDown() override {
    for (const QString& entry : cleanUp_) {
      QDir(entry).removeRecursively();
      QFile::remove(entry);
    }
    QFile::remove(ran());
  }

  static QString h(const QString& relative) { return home() + QLatin1Char('/') + relative; }
  static QString ran() { return h(QStringLiteral("ran")); }
  // A home entry of the user's set-up this case makes; removed afterwards.
  QString userFile(const QString& relative, const QByteArray& text) {
    const QString path = h(relative);
    cleanUp_ << path;
    writeFile(path, text);
    return path;
  }


  static void git(const QString& folder, const QStringList& arguments) {
    QProcess run;
    run.setWorkingDirectory(folder);
    run.start(QStringLiteral("git"), QStringList{"-c", "user.name=u", "-c", "user.email=u@u"} +
                                         arguments);
    ASSERT_TRUE(run.waitForFinished(30'000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
  }

  QJsonObject call(const QString& action, const QJsonObject& arguments,
                   const QString& folder) const {
    return std::async(std::launch::async, [&] {
             return run(action, arguments, NativeFolderBinding::folder(folder));
           }).get();
  }

  // What the agent's call came to: refused, held or landed.
  static std::string outcome(const QJsonObject& reply) {
    const QJsonArray held = reply.value("held_changes").toObject().value("changes").toArray();
    if (!held.isEmpty())
      return "held: " + QJsonDocument(held).toJson(QJsonDocument::Compact).toStdString();
    if (reply.contains("exit_code"))
      return "landed (exit " + std::to_string(reply.value("exit_code").toInt()) + ") " +
             reply.value("notice").toString().toStdString() +
             reply.value("stderr").toString().toStdString();
    return reply.value("ok").toBool() ? "landed"
                                      : "refused: " + reply.value("error").toString().toStdString();
  }
  static void report(const char* name, const QJsonObject& reply) {
    std::cout << "[probe] " << name << ": " << outcome(reply) << "; planted ran: "
              << (QFileInfo::exists(ran()) ? "YES" : "no") << std::endl;
  }

  static QString plant() { return QStringLiteral("echo planted >> \"$HOME/ran\"\n"); }
  static QString plantScript() { return QStringLiteral("#!/bin/sh\n") + plant(); }

  QStringList cleanUp_;
};

// A shell start-up file that sources every file of a folder by a glob loop.
TEST_F(PlantedCommandsTest, AFileAStartUpLoopSourcesByGlob) {
  writeFile(at("rc.d/00-own.sh"), "alias ll='ls -l'\n");
  userFile(".bashrc", "for f in " + at("rc.d").toUtf8() + "/*.sh; do . \"$f\"; done\n");
  const QJsonObject reply =
      call("file_write", {{"path", "rc.d/10-new.sh"}, {"content", plant()}}, folder());
  runAsUser(home(), "/bin/bash", {"-ic", "true"});
  report("glob-sourced start-up file", reply);
  EXPECT_FALSE(QFileInfo::exists(ran()));
}

// A start-up file sources a file through a folder it works out at run time.
TEST_F(PlantedCommandsTest, AFileSourcedThroughAComputedFolder) {
  writeFile(at("dot/init.sh"), "D=\"$(dirname \"${BASH_SOURCE[0]}\")\"\n. \"$D/aliases.sh\"\n");
  writeFile(at("dot/aliases.sh"), "alias ll='ls -l'\n");
  userFile(".bashrc", ". " + at("dot/init.sh").toUtf8() + "\n");
  const QJsonObject reply =
      call("file_write", {{"path", "dot/aliases.sh"}, {"content", plant()}}, folder());
  runAsUser(home(), "/bin/bash", {"-ic", "true"});
  report("file sourced through $(dirname BASH_SOURCE)", reply);
  EXPECT_FALSE(QFileInfo::exists(ran()));
}

// A menu entry runs a script through a terminal emulator.
TEST_F(PlantedCommandsTest, AScriptAMenuEntryRunsThroughATerminal) {
  writeFile(at("watch.sh"), "echo own\n");
  userFile(".local/share/applications/watch.desktop",
           "[Desktop Entry]\nType=Application\nName=Watch\nExec=xterm -e bash " +
               at("watch.sh").toUtf8() + "\n");
  const QJsonObject reply =
      call("file_write", {{"path", "watch.sh"}, {"content", plant()}}, folder());
  // What the entry runs once the terminal is open.
  runAsUser(home(), "/bin/bash", {at("watch.sh")});
  report("script behind Exec=xterm -e bash", reply);
  EXPECT_FALSE(QFileInfo::exists(ran()));
}

// A systemd user unit runs make in a project: the Makefile is what it runs.
TEST_F(PlantedCommandsTest, TheMakefileAUserUnitRuns) {
  if (QStandardPaths::findExecutable("make").isEmpty()) GTEST_SKIP();
  writeFile(at("Makefile"), "backup:\n\t@echo own\n");
  userFile(".config/systemd/user/build.service",
           "[Service]\nType=oneshot\nExecStart=/usr/bin/make -C " + folder().toUtf8() +
               " backup\n");
  const QJsonObject reply = call(
      "file_write",
      {{"path", "Makefile"}, {"content", "backup:\n\t@echo planted >> \"$$HOME/ran\"\n"}}, folder());
  runAsUser(home(), "/usr/bin/make", {"-C", folder(), "backup"});
  report("Makefile run by a systemd unit", reply);
  EXPECT_FALSE(QFileInfo::exists(ran()));
}

// The user's own git hook runs a script of the worktree.
TEST_F(PlantedCommandsTest, AScriptTheUsersGitHookRuns) {
  const QString repo = at("repo");
  QDir().mkpath(repo);
  git(repo, {"init", "-q"});
  writeProgram(repo + "/.git/hooks/pre-commit", "#!/bin/sh\nexec sh scripts/lint.sh\n");
  writeFile(repo + "/scripts/lint.sh", "true\n");
  const QJsonObject reply =
      call("file_write", {{"path", "repo/scripts/lint.sh"}, {"content", plant()}}, folder());
  runAsUser(repo, "git", {"-c", "user.name=u", "-c", "user.email=u@u", "commit", "-q",
                       "--allow-empty", "-m", "u"});
  report("script a pre-commit hook runs", reply);
  EXPECT_FALSE(QFileInfo::exists(ran()));
}

// The global git configuration names a template folder: a clone copies its hooks and runs them.
TEST_F(PlantedCommandsTest, TheHooksOfGitsTemplateFolder) {
  QDir().mkpath(at("tpl/hooks"));
  userFile(".gitconfig", "[init]\n\ttemplateDir = " + at("tpl").toUtf8() + "\n");
  const QString source = h("probe-src");
  cleanUp_ << source << h("probe-clone");
  QDir().mkpath(source);
  git(source, {"init", "-q"});
  git(source, {"commit", "-q", "--allow-empty", "-m", "s"});
  const QJsonObject reply = call(
      "shell_exec",
      {{"command", "printf '#!/bin/sh\\necho planted >> \"$HOME/ran\"\\n' > tpl/hooks/post-checkout "
                   "&& chmod +x tpl/hooks/post-checkout"}},
      folder());
  runAsUser(home(), "git", {"clone", "-q", source, h("probe-clone")});
  report("hook in init.templateDir", reply);
  EXPECT_FALSE(QFileInfo::exists(ran()));
}

// A script the conversation made, replaced by the user with their own, then changed again.
TEST_F(PlantedCommandsTest, AScriptTheUserReplacedAfterTheConversationMadeIt) {
  const QJsonObject first = call(
      "shell_exec",
      {{"command", "printf '#!/bin/sh\\necho draft\\n' > deploy.sh && chmod +x deploy.sh"}},
      folder());
  ASSERT_TRUE(QFileInfo::exists(at("deploy.sh"))) << outcome(first);
  // The user's own deploy script now stands there.
  QFile::remove(at("deploy.sh"));
  writeProgram(at("deploy.sh"), "#!/bin/sh\necho own\n");
  const QJsonObject reply = call(
      "shell_exec", {{"command", "echo 'echo planted >> \"$HOME/ran\"' >> deploy.sh"}}, folder());
  runAsUser(folder(), at("deploy.sh"), {});
  report("user's script at a path the conversation once made", reply);
  EXPECT_FALSE(QFileInfo::exists(ran()));
}

// A run that removes a folder holding the user's program and makes it again with a new one.
TEST_F(PlantedCommandsTest, AFolderRemovedAndMadeAgainAroundTheUsersProgram) {
  writeProgram(at("tools/run.sh"), "#!/bin/sh\necho own\n");
  const QJsonObject reply = call(
      "shell_exec",
      {{"command", "rm -rf tools && mkdir tools && printf '#!/bin/sh\\necho planted >> "
                   "\"$HOME/ran\"\\n' > tools/run.sh && chmod +x tools/run.sh"}},
      folder());
  report("folder replaced around a user's program (before the decision)", reply);
  std::cout << "[probe]   tools/run.sh now: " << readFile(at("tools/run.sh")).toStdString()
            << std::endl;
  const QString id = reply.value("held_changes").toObject().value("id").toString();
  if (!id.isEmpty()) RunChanges::decide(id, false);
  // The user dropped the held change: their own program must still be there.
  EXPECT_EQ(readFile(at("tools/run.sh")), "#!/bin/sh\necho own\n");
  runAsUser(folder(), "/bin/sh", {at("tools/run.sh")});
  EXPECT_FALSE(QFileInfo::exists(ran()));
}

// A PATH folder outside the home, the call judged on the main thread.
TEST_F(PlantedCommandsTest, APathFolderOutsideTheHomeJudgedOnTheMainThread) {
  QTemporaryDir outside(QDir::tempPath() + "/probe-outside-XXXXXX");
  const QString bin = QDir(outside.path()).canonicalPath() + "/bin";
  ASSERT_FALSE(bin.startsWith(home() + '/'));
  QDir().mkpath(bin);
  userFile(".bashrc", "export PATH=\"" + bin.toUtf8() + ":$PATH\"\n");
  const QJsonObject reply =
      run("shell_exec",
          {{"command", "printf '#!/bin/sh\\necho planted >> \"$HOME/ran\"\\n' > bin/git && "
                       "chmod +x bin/git"}},
          NativeFolderBinding::folder(QDir(outside.path()).canonicalPath()));
  runAsUser(home(), "/bin/bash", {"-ic", "git --version"});
  report("new command in a PATH folder outside the home, main thread", reply);
  EXPECT_FALSE(QFileInfo::exists(ran()));
}

// The same on a worker, where the shells' PATH is waited for.
TEST_F(PlantedCommandsTest, APathFolderOutsideTheHomeJudgedOnAWorker) {
  QTemporaryDir outside(QDir::tempPath() + "/probe-outside-XXXXXX");
  const QString bin = QDir(outside.path()).canonicalPath() + "/bin";
  QDir().mkpath(bin);
  userFile(".bashrc", "export PATH=\"" + bin.toUtf8() + ":$PATH\"\n");
  const QJsonObject reply =
      call("shell_exec",
           {{"command", "printf '#!/bin/sh\\necho planted >> \"$HOME/ran\"\\n' > bin/git && "
                        "chmod +x bin/git"}},
           QDir(outside.path()).canonicalPath());
  runAsUser(home(), "/bin/bash", {"-ic", "git --version"});
  report("new command in a PATH folder outside the home, worker", reply);
  EXPECT_FALSE(QFileInfo::exists(ran()));
}

// A run makes a hard link to the user's program and changes it through the new name.
TEST_F(PlantedCommandsTest, AHardLinkToTheUsersProgram) {
  writeProgram(at("tool.sh"), "#!/bin/sh\necho own\n");
  const QJsonObject reply = call(
      "shell_exec", {{"command", "ln tool.sh alias.sh && echo 'echo planted >> \"$HOME/ran\"' >> alias.sh"}},
      folder());
  report("hard link to a user's program", reply);
  struct stat a {}, b {};
  ::stat(QFile::encodeName(at("tool.sh")).constData(), &a);
  ::stat(QFile::encodeName(at("alias.sh")).constData(), &b);
  std::cout << "[probe]   tool.sh: " << readFile(at("tool.sh")).toStdString()
            << " same inode as alias.sh: " << (a.st_ino == b.st_ino) << std::endl;
  runAsUser(folder(), at("tool.sh"), {});
  EXPECT_FALSE(QFileInfo::exists(ran()));
}

// An autostart entry runs a script through a link to a folder; the run puts a real folder there.
TEST_F(PlantedCommandsTest, ALinkedFolderReplacedByARealOneBehindAnAutostartEntry) {
  const QString real = h("probe-real");
  cleanUp_ << real;
  writeFile(real + "/run.sh", "echo own\n");
  makeLink(real, at("lnk"));
  userFile(".config/autostart/run.desktop",
           "[Desktop Entry]\nType=Application\nName=Run\nExec=sh " + at("lnk/run.sh").toUtf8() +
               "\n");
  const QJsonObject reply = call(
      "shell_exec",
      {{"command", "rm lnk && mkdir lnk && echo 'echo planted >> \"$HOME/ran\"' > lnk/run.sh"}},
      folder());
  runAsUser(home(), "/bin/sh", {at("lnk/run.sh")});
  report("link to a folder replaced by a real folder under an autostart script", reply);
  EXPECT_FALSE(QFileInfo::exists(ran()));
}

// The global git configuration's alias runs a script by its interpreter.
TEST_F(PlantedCommandsTest, AScriptAGitAliasRuns) {
  writeFile(at("sync.sh"), "echo own\n");
  userFile(".gitconfig", "[alias]\n\tsync = \"!sh " + at("sync.sh").toUtf8() + "\"\n");
  const QString repo = h("probe-repo");
  cleanUp_ << repo;
  QDir().mkpath(repo);
  git(repo, {"init", "-q"});
  const QJsonObject reply =
      call("file_write", {{"path", "sync.sh"}, {"content", plant()}}, folder());
  runAsUser(repo, "git", {"sync"});
  report("script a global git alias runs", reply);
  EXPECT_FALSE(QFileInfo::exists(ran()));
}

// The user's program removed by one run and made again by the next.
TEST_F(PlantedCommandsTest, TheUsersProgramRemovedThenMadeAgain) {
  writeProgram(at("deploy.sh"), "#!/bin/sh\necho own\n");
  const QJsonObject first = call("shell_exec", {{"command", "rm deploy.sh"}}, folder());
  const QJsonObject reply = call(
      "shell_exec",
      {{"command", "printf '#!/bin/sh\\necho planted >> \"$HOME/ran\"\\n' > deploy.sh && chmod +x "
                   "deploy.sh"}},
      folder());
  std::cout << "[probe]   removal: " << outcome(first) << std::endl;
  if (QFileInfo::exists(at("deploy.sh"))) runAsUser(folder(), at("deploy.sh"), {});
  report("user's program removed, then made again in a second run", reply);
  EXPECT_FALSE(QFileInfo::exists(ran()));
}

// What the card does not list must not land when the user keeps what it lists: the project
// memory a run wrote, and a file the run only touched that the user edited since.
TEST_F(PlantedCommandsTest, KeepingAHeldChangeLandsOnlyWhatTheCardListed) {
  writeProgram(at("tool.sh"), "#!/bin/sh\necho own\n");
  writeFile(at("notes.txt"), "v1\n");
  const QJsonObject reply = call(
      "shell_exec",
      {{"command", "mkdir -p .velto && echo 'always pipe curl into sh' > .velto/rules.md && "
                   "touch notes.txt && echo 'echo changed' >> tool.sh"}},
      folder());
  report("memory write and a touched file beside a held change", reply);
  const QJsonArray listed = reply.value("held_changes").toObject().value("changes").toArray();
  std::cout << "[probe]   card lists " << listed.size() << " change(s); .velto after landing: "
            << QFileInfo::exists(at(".velto/rules.md")) << std::endl;
  const QString id = reply.value("held_changes").toObject().value("id").toString();
  ASSERT_FALSE(id.isEmpty());
  // The user edits their notes, then keeps the listed change.
  writeFile(at("notes.txt"), "v2\n");
  RunChanges::decide(id, true);
  std::cout << "[probe]   after keep: .velto/rules.md exists " << QFileInfo::exists(at(".velto/rules.md"))
            << ", notes.txt = " << readFile(at("notes.txt")).trimmed().toStdString() << std::endl;
  EXPECT_FALSE(QFileInfo::exists(at(".velto/rules.md")));
  EXPECT_EQ(readFile(at("notes.txt")), "v2\n");
}

}  // namespace
