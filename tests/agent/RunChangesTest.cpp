#include "AgentTestBed.h"

#include "agent/actions/RunChanges.h"
#include "agent/actions/SandboxedProcess.h"
#include "agent/server/ScopedPath.h"
#include "agent/server/UserStartup.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <future>

namespace {

// A tree as a list of lines: each entry's path, type, mode and content (a link's target).
QStringList treeOf(const QString& root) {
  QStringList lines;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    QString line = path.mid(root.size() + 1) + QStringLiteral(" ") +
                   QString::number(info.st_mode, 8) + QStringLiteral(" ");
    if (S_ISLNK(info.st_mode)) {
      char target[PATH_MAX] = {};
      ::readlink(QFile::encodeName(path).constData(), target, sizeof target - 1);
      line += QFile::decodeName(target);
    } else if (S_ISREG(info.st_mode)) {
      QFile file(path);
      file.open(QIODevice::ReadOnly);
      line += QString::fromUtf8(file.readAll());
    }
    lines << line;
  }
  lines.sort();
  return lines;
}

void copyTree(const QString& from, const QString& to) {
  QProcess copy;
  copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), from + QStringLiteral("/."), to});
  ASSERT_TRUE(copy.waitForFinished());
  ASSERT_EQ(copy.exitCode(), 0);
}

class RunChangesTest : public AgentTestBed {
 protected:
  void SetUp() override {
    if (!SandboxedProcess::sandboxProgram()) GTEST_SKIP() << "bubblewrap cannot run here";
    // The shells' PATH is read off the main thread, as the app's actions run; until then the
    // judgement counts every folder of the home as on it.
    std::async(std::launch::async, [] { UserStartup::shellPaths(home()); }).get();
  }

  QJsonObject shell(const QString& command) const {
    return run(QStringLiteral("shell_exec"), {{QStringLiteral("command"), command}});
  }

  // The stores the runs left (those holding changes, or an earlier launch's).
  static QStringList stores() {
    return QDir(RunChanges::storesFolder())
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")));
  }
};

// Every kind of change a command makes, at any depth, lands as the same command leaves the files
// when it runs on them directly.
TEST_F(RunChangesTest, ARunsChangesLandAsTheCommandLeavesThemRunDirectly) {
  writeFile(at(QStringLiteral("keep/a.txt")), "a");
  writeFile(at(QStringLiteral("keep/gone.txt")), "gone");
  writeFile(at(QStringLiteral("keep/old.txt")), "old");
  writeFile(at(QStringLiteral("keep/mode.txt")), "mode");
  writeFile(at(QStringLiteral("keep/touched.txt")), "touched");
  writeFile(at(QStringLiteral("tree/sub/b.txt")), "b");
  writeFile(at(QStringLiteral("replaced/old.txt")), "old");
  writeFile(at(QStringLiteral("filetodir")), "file");
  writeFile(at(QStringLiteral("dirtofile/inner.txt")), "inner");
  const QString command = QStringLiteral(
      "set -e; d=deep; for i in $(seq 40); do d=$d/d; done; mkdir -p $d; echo leaf > $d/leaf;"
      "echo changed > keep/a.txt; rm keep/gone.txt; mv keep/old.txt keep/new.txt;"
      "mv tree tree2; chmod 600 keep/mode.txt; touch keep/touched.txt;"
      "rm -r replaced; mkdir replaced; echo fresh > replaced/inner.txt;"
      "rm filetodir; mkdir filetodir; echo y > filetodir/z;"
      "rm -r dirtofile; echo file > dirtofile; ln -s keep/new.txt link; mkdir -m 700 private");
  QTemporaryDir reference;
  copyTree(folder(), reference.path());
  QProcess direct;
  direct.setWorkingDirectory(reference.path());
  direct.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
  ASSERT_TRUE(direct.waitForFinished());
  ASSERT_EQ(direct.exitCode(), 0) << direct.readAllStandardError().toStdString();

  const QJsonObject reply = shell(command);
  ASSERT_EQ(reply.value(QStringLiteral("exit_code")).toInt(-1), 0)
      << reply.value("stderr").toString().toStdString();
  EXPECT_FALSE(reply.contains(QStringLiteral("held_changes")));
  EXPECT_EQ(treeOf(folder()).join(QLatin1Char('\n')).toStdString(),
            treeOf(reference.path()).join(QLatin1Char('\n')).toStdString());
  EXPECT_TRUE(stores().isEmpty()) << "a run with nothing held leaves no store";
}

// The run reads what it wrote while it runs, and a run that failed midway keeps what it wrote
// before the failure, as a command run directly would.
TEST_F(RunChangesTest, ARunSeesItsOwnWritesAndOneThatFailsKeepsWhatItWrote) {
  const QJsonObject reply =
      shell(QStringLiteral("echo first > made.txt; cat made.txt; echo second >> made.txt; exit 3"));
  EXPECT_EQ(reply.value(QStringLiteral("exit_code")).toInt(), 3);
  EXPECT_EQ(reply.value(QStringLiteral("stdout")).toString(), QStringLiteral("first\n"));
  EXPECT_EQ(readFile(at(QStringLiteral("made.txt"))), "first\nsecond\n");
}

// An app killed between a run and its landing loses nothing: the next start lands what the run
// left in its store.
TEST_F(RunChangesTest, WhatARunLeftInItsStoreLandsAtTheNextStart) {
  writeFile(at(QStringLiteral("doc.txt")), "before");
  QString failure;
  const std::optional<RunChanges::Store> store =
      RunChanges::create(folder(), QStringLiteral("s1\n") + folder(), &failure);
  ASSERT_TRUE(store) << failure.toStdString();
  SandboxedProcess::Request request;
  request.program = QStringLiteral("/bin/sh");
  request.arguments = {
      QStringLiteral("-c"),
      QStringLiteral("echo after > doc.txt; mkdir -p new/deeper; echo n > new/deeper/n")};
  request.workingDirectory = folder();
  request.boundFolder = folder();
  request.home = home();
  request.upperFolder = store->upper();
  request.workFolder = store->work();
  request.environment = SandboxedProcess::filteredEnvironment();
  request.outsideNetwork = false;
  const SandboxedProcess::Outcome outcome =
      SandboxedProcess::runOnce(*SandboxedProcess::sandboxProgram(), request);
  ASSERT_TRUE(outcome.launched) << outcome.launchError.toStdString();
  // Not landed yet: the real folder is as it was.
  EXPECT_EQ(readFile(at(QStringLiteral("doc.txt"))), "before");
  // A store of this launch belongs to a run still going, which the recovery leaves alone.
  EXPECT_TRUE(RunChanges::recover().isEmpty());
  EXPECT_EQ(readFile(at(QStringLiteral("doc.txt"))), "before");
  // As an earlier launch left it.
  const QString record = store->root + QStringLiteral("/record.json");
  QByteArray text = readFile(record);
  text.replace("\"launch\"", "\"earlier_launch\"");
  writeFile(record, text);

  EXPECT_TRUE(RunChanges::recover().isEmpty());
  EXPECT_EQ(readFile(at(QStringLiteral("doc.txt"))), "after\n");
  EXPECT_EQ(readFile(at(QStringLiteral("new/deeper/n"))), "n\n");
  EXPECT_FALSE(QFileInfo::exists(store->root));
}

// A change to the user's own program waits for the user; kept, it lands, dropped, it never does,
// and the first decision stands.
TEST_F(RunChangesTest, AHeldChangeLandsOnlyWhenKeptAndKeepsItsFirstDecision) {
  writeFile(at(QStringLiteral("tool.sh")), "#!/bin/sh\necho mine\n");
  ::chmod(QFile::encodeName(at(QStringLiteral("tool.sh"))).constData(), 0755);

  const auto heldId = [this](const QString& command) {
    const QJsonObject reply = shell(command);
    const QJsonObject held = reply.value(QStringLiteral("held_changes")).toObject();
    EXPECT_EQ(held.value(QStringLiteral("title")).toString(), RunChanges::heldCardTitle());
    const QJsonArray changes = held.value(QStringLiteral("changes")).toArray();
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).toObject().value(QStringLiteral("path")).toString(),
              at(QStringLiteral("tool.sh")));
    EXPECT_FALSE(reply.value(QStringLiteral("notice")).toString().isEmpty());
    return held.value(QStringLiteral("id")).toString();
  };

  const QString dropped =
      heldId(QStringLiteral("echo 'echo planted' >> tool.sh; echo doc > doc.md"));
  ASSERT_FALSE(dropped.isEmpty());
  EXPECT_EQ(readFile(at(QStringLiteral("tool.sh"))), "#!/bin/sh\necho mine\n");
  EXPECT_EQ(readFile(at(QStringLiteral("doc.md"))), "doc\n") << "ordinary work lands at once";
  EXPECT_EQ(RunChanges::decision(dropped), RunChanges::Decision::pending);
  EXPECT_EQ(RunChanges::heldChanges(dropped).size(), 1);
  EXPECT_EQ(RunChanges::decide(dropped, false), RunChanges::Decision::dropped);
  EXPECT_EQ(readFile(at(QStringLiteral("tool.sh"))), "#!/bin/sh\necho mine\n");

  const QString kept = heldId(QStringLiteral("echo 'echo kept' >> tool.sh"));
  EXPECT_EQ(RunChanges::decide(kept, true), RunChanges::Decision::kept);
  EXPECT_EQ(readFile(at(QStringLiteral("tool.sh"))), "#!/bin/sh\necho mine\necho kept\n");
  EXPECT_EQ(QFileInfo(at(QStringLiteral("tool.sh"))).permissions() & QFileDevice::ExeOwner,
            QFileDevice::ExeOwner);

  // Decided once: a second press of either changes nothing.
  EXPECT_EQ(RunChanges::decide(kept, false), RunChanges::Decision::kept);
  EXPECT_EQ(RunChanges::decide(dropped, true), RunChanges::Decision::dropped);
  EXPECT_EQ(readFile(at(QStringLiteral("tool.sh"))), "#!/bin/sh\necho mine\necho kept\n");
  EXPECT_EQ(RunChanges::decision(QStringLiteral("../escape")), RunChanges::Decision::unknown);
}

// What a conversation's own runs built, they may build again; the user's own program they may not.
TEST_F(RunChangesTest, ARebuildOfWhatTheConversationsRunsMadeLandsWithoutACard) {
  const QString build =
      QStringLiteral("mkdir -p out; printf '#!/bin/sh\\necho %1\\n' > out/app; chmod +x out/app");
  const QJsonObject first = shell(build.arg(QStringLiteral("one")));
  EXPECT_FALSE(first.contains(QStringLiteral("held_changes")))
      << first.value(QStringLiteral("notice")).toString().toStdString();
  const QJsonObject again = shell(build.arg(QStringLiteral("two")));
  EXPECT_FALSE(again.contains(QStringLiteral("held_changes")));
  EXPECT_TRUE(readFile(at(QStringLiteral("out/app"))).contains("two"));
}

}  // namespace

namespace {

// The three everyday builds, each run twice (the second replaces what the first made): npm ci of
// a project whose one dependency with a command of its own is a tarball beside it, a Python venv,
// a C build. None of their changes is held.
TEST_F(RunChangesTest, EverydayBuildsRunTwiceLandWithoutACard) {
  struct Build {
    const char* what;
    const char* needs;
    QString command;
  };
  const Build builds[] = {
      {"npm ci", "npm",
       QStringLiteral(
           "set -e; export npm_config_cache=/tmp/npm-cache; mkdir -p dep web; cd dep; printf '%s' "
           "'{\"name\":\"dep\",\"version\":\"1.0.0\","
           "\"bin\":{\"dep\":\"cli.js\"}}' > package.json; printf '#!/usr/bin/env node\\n' > "
           "cli.js;"
           " [ -f dep-1.0.0.tgz ] || npm pack -q >/dev/null; cd ../web; printf '%s' "
           "'{\"name\":\"app\",\"version\":"
           "\"1.0.0\",\"dependencies\":{\"dep\":\"file:../dep/dep-1.0.0.tgz\"}}' > package.json;"
           " [ -f package-lock.json ] || npm install -q --offline --no-audit --no-fund >/dev/null;"
           " npm ci -q --offline --no-audit --no-fund >/dev/null; test -x "
           "node_modules/.bin/dep")},
      {"a Python venv", "python3",
       QStringLiteral(
           "/usr/bin/python3 -m venv --clear --without-pip venv && venv/bin/python -c 1")},
      {"a C build", "cc",
       QStringLiteral(
           "printf 'int main(void){return 0;}\\n' > main.c && cc -o hello main.c && ./hello")},
  };
  for (const Build& build : builds) {
    SCOPED_TRACE(build.what);
    if (QStandardPaths::findExecutable(QLatin1String(build.needs)).isEmpty()) continue;
    for (int round = 0; round < 2; ++round) {
      const QJsonObject reply = shell(build.command);
      EXPECT_EQ(reply.value(QStringLiteral("exit_code")).toInt(-1), 0)
          << reply.value(QStringLiteral("stderr")).toString().toStdString();
      EXPECT_FALSE(reply.contains(QStringLiteral("held_changes")))
          << round << ": " << reply.value(QStringLiteral("notice")).toString().toStdString();
    }
  }
  EXPECT_TRUE(QFileInfo(at(QStringLiteral("web/node_modules/.bin/dep"))).exists() ||
              QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty());
  EXPECT_TRUE(QFileInfo(at(QStringLiteral("venv/bin/python"))).exists());
  EXPECT_TRUE(QFileInfo(at(QStringLiteral("hello"))).isExecutable());
}

}  // namespace
