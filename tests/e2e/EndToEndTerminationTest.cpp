// A termination signal with a document window open, in the running program against the demo
// service: sent to the program, it ends it as the quit command would, with the typing not yet
// saved kept as the document's draft, which the next launch offers back; sent to the program's
// process group (a session's end, a service stop, a Ctrl-C), which also ends the web engine's
// helpers under the open page, it ends the program and leaves none of the group behind.
#include "EndToEndSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <csignal>

using namespace std::chrono_literals;

namespace {

// Generous: the program's end is its quit's, which bounds its own waits.
constexpr int kEndCapMs = 30000;
const QString kMark = QStringLiteral("退出前写下的一行");

// Velto as the leader of a process group of its own, as a terminal's job or a service is: under
// the bus launcher it leads none, so setsid makes it one in place, under the same pid.
QString groupLeadingProgram(const QTemporaryDir& folder) {
  const QString path = folder.filePath(QStringLiteral("velto-in-own-group"));
  QFile script(path);
  if (!script.open(QIODevice::WriteOnly)) return {};
  script.write("#!/bin/sh\nexec setsid '" +
               QByteArray::fromStdString(velto::test::buildPath(VELTO_PROGRAM)) + "' \"$@\"\n");
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

::testing::AssertionResult startInOwnGroup(DemoAppProcess& app, const QString& program) {
  const QStringList environment =
      ::geteuid() == 0 ? QStringList{"QTWEBENGINE_DISABLE_SANDBOX=1"} : QStringList{};
  const QString failure = app.start(
      program, QString::fromStdString(velto::test::buildPath(VELTO_DEMO_SERVICE_PROGRAM)),
      environment);
  if (!failure.isEmpty()) return ::testing::AssertionFailure() << failure.toStdString();
  // The sign-in's own check is the composer of a new conversation, which a relaunch over the
  // same profile does not show first: the sidebar says it then.
  if (!app.signIn() && !app.waitShown("新建会话", 20s))
    return ::testing::AssertionFailure() << "the sign-in did not finish";
  return ::testing::AssertionSuccess();
}

QString documentIn(DemoAppProcess& app) {
  const QString docs = QDir(app.home()).filePath(QStringLiteral("docs"));
  QDir().mkpath(docs);
  const QString path = docs + QStringLiteral("/季度笔记.md");
  QFile file(path);
  if (!file.exists() && file.open(QIODevice::WriteOnly))
    file.write("# 季度笔记\n\n第一行\n");
  return path;
}

QVariant inPage(DemoAppProcess& app, const QString& script) {
  return app
      .ask({{"command", "evaluate"},
            {"name", "OfficeWebContainer"},
            {"window", QStringLiteral("季度笔记.md")},
            {"script", script}})
      .value("result")
      .toVariant();
}

bool pageShows(DemoAppProcess& app, const QString& text) {
  const QString script =
      QStringLiteral("document.querySelector('.cm-content')?.textContent.includes(%1) === true")
          .arg(u'"' + text + u'"');
  return QTest::qWaitFor([&] { return inPage(app, script).toBool(); }, 60'000);
}

// The document in a window of its own, through the files menu's open panel, as a user opens it.
::testing::AssertionResult openDocumentWindow(DemoAppProcess& app, const QString& path) {
  app.ask({{"command", "trigger"}, {"name", "打开文档窗口…"}, {"later", true}});
  if (!app.waitShown("fileNameEdit", 10s) || !app.type("fileNameEdit", path) ||
      !app.key("fileNameEdit", "Return"))
    return ::testing::AssertionFailure() << "the open panel did not take the path";
  return ::testing::AssertionSuccess();
}

// A pidfd's wait for any process to end: readable once it has.
bool waitForEnd(pid_t pid) {
  const int handle = int(::syscall(SYS_pidfd_open, pid, 0));
  if (handle < 0) return true;  // already gone
  pollfd ended{handle, POLLIN, 0};
  const bool gone = ::poll(&ended, 1, kEndCapMs) == 1;
  ::close(handle);
  return gone;
}

// The processes of that group that still run (an ended one nobody reaped yet does not).
QList<pid_t> runningInGroup(pid_t group) {
  QList<pid_t> running;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const pid_t pid = entry.toInt(&number);
    if (!number) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    // "pid (name) state ppid pgrp ...": the name may hold anything but ends at the last ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 2 && fields[0] != "Z" && fields[2].toInt() == group) running << pid;
  }
  return running;
}

::testing::AssertionResult groupEnds(pid_t group) {
  for (const pid_t pid : runningInGroup(group)) waitForEnd(pid);
  const QList<pid_t> left = runningInGroup(group);
  if (left.isEmpty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "left running in the group:";
  for (const pid_t pid : left) {
    QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
    failure << " " << pid << " "
            << (name.open(QIODevice::ReadOnly) ? name.readAll().trimmed().toStdString() : "?");
  }
  return failure;
}

TEST(EndToEndTermination, ASignalToTheProgramEndsItWithTheDocumentsTypingKeptAsItsDraft) {
  QTemporaryDir wrapper;
  const QString program = groupLeadingProgram(wrapper);
  DemoAppProcess app;
  ASSERT_TRUE(startInOwnGroup(app, program));
  const QString path = documentIn(app);
  ASSERT_TRUE(openDocumentWindow(app, path));
  ASSERT_TRUE(pageShows(app, QStringLiteral("第一行")));
  // Typed and not saved; the signal follows at once, whether or not the page's own draft timer
  // has run yet.
  ASSERT_TRUE(inPage(app, QStringLiteral("(() => { const c = document.querySelector('.cm-content');"
                                         " c.focus(); return document.execCommand('insertText',"
                                         " false, %1); })()")
                              .arg(u'"' + kMark + u'"'))
                  .toBool());
  const std::optional<qint64> pid = app.programPid();
  ASSERT_TRUE(pid);
  ::kill(pid_t(*pid), SIGTERM);
  ASSERT_TRUE(app.waitForExit(std::chrono::milliseconds(kEndCapMs)))
      << "still running with its document window open";
  EXPECT_EQ(app.exitCode(), 0) << "its quit ran to the end";

  // The next launch over the same profile offers the typing back.
  app.stop();
  ASSERT_TRUE(startInOwnGroup(app, program));
  ASSERT_TRUE(openDocumentWindow(app, path));
  ASSERT_TRUE(app.waitShown("恢复文件", 60s)) << "no draft offered";
  ASSERT_TRUE(app.click("恢复"));
  EXPECT_TRUE(pageShows(app, kMark));
}

TEST(EndToEndTermination, ASignalToTheProgramsGroupEndsItAndEveryHelperWithADocumentOpen) {
  QTemporaryDir wrapper;
  const QString program = groupLeadingProgram(wrapper);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    DemoAppProcess app;
    ASSERT_TRUE(startInOwnGroup(app, program));
    ASSERT_TRUE(openDocumentWindow(app, documentIn(app)));
    ASSERT_TRUE(pageShows(app, QStringLiteral("第一行")));
    const std::optional<qint64> pid = app.programPid();
    ASSERT_TRUE(pid);
    const pid_t group = ::getpgid(pid_t(*pid));
    ASSERT_EQ(group, pid_t(*pid)) << "the program leads its group";
    ASSERT_GT(runningInGroup(group).size(), 1) << "the web engine's helpers are in it";
    ::kill(-group, signal);
    ASSERT_TRUE(app.waitForExit(std::chrono::milliseconds(kEndCapMs)))
        << "still running with its document window open";
    EXPECT_TRUE(groupEnds(group));
    EXPECT_EQ(app.exitCode(), 0) << "its quit ran to the end";
  }
}

// A signal while the program waits on something of its own: a modal panel's loop (the open
// panel, the document's 另存为 panel that its page's save is waiting on) or a page whose script
// keeps its process busy. The program still ends as its quit does, and the typing in the
// document is its draft at the next launch.
TEST(EndToEndTermination, ASignalWhileAPanelIsOpenOrThePageIsBusyStillEndsTheProgram) {
  QTemporaryDir wrapper;
  const QString program = groupLeadingProgram(wrapper);
  const QString typed = QStringLiteral("面板开着时写下的一行");
  const struct {
    const char* name;
    // Opens what the signal lands in, from a document window showing its first line.
    std::function<::testing::AssertionResult(DemoAppProcess&)> open;
    bool typing;
  } rows[] = {
      {"the open panel",
       [](DemoAppProcess& app) {
         app.ask({{"command", "trigger"}, {"name", "打开文档窗口…"}, {"later", true}});
         return app.waitShown("fileNameEdit", 10s) ? ::testing::AssertionSuccess()
                                                   : ::testing::AssertionFailure() << "no panel";
       },
       false},
      {"the document's 另存为 panel",
       [](DemoAppProcess& app) {
         inPage(app, QStringLiteral("document.getElementById('saveAs').click(); true"));
         return app.waitShown("fileNameEdit", 20s) ? ::testing::AssertionSuccess()
                                                   : ::testing::AssertionFailure() << "no panel";
       },
       true},
      {"a page busy in its script",
       [](DemoAppProcess& app) {
         inPage(app, QStringLiteral("setTimeout(() => { const end = Date.now() + 120000;"
                                    " while (Date.now() < end) {} }, 50); true"));
         return ::testing::AssertionSuccess();
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DemoAppProcess app;
    ASSERT_TRUE(startInOwnGroup(app, program));
    const QString path = documentIn(app);
    ASSERT_TRUE(openDocumentWindow(app, path));
    ASSERT_TRUE(pageShows(app, QStringLiteral("第一行")));
    if (row.typing)
      ASSERT_TRUE(inPage(app, QStringLiteral("(() => { const c = document.querySelector("
                                             "'.cm-content'); c.focus(); return "
                                             "document.execCommand('insertText', false, %1); })()")
                                  .arg(u'"' + typed + u'"'))
                      .toBool());
    ASSERT_TRUE(row.open(app));
    const std::optional<qint64> pid = app.programPid();
    ASSERT_TRUE(pid);
    ::kill(pid_t(*pid), SIGTERM);
    ASSERT_TRUE(app.waitForExit(std::chrono::milliseconds(kEndCapMs))) << "still running";
    EXPECT_EQ(app.exitCode(), 0) << "its quit ran to the end";
    if (!row.typing) continue;
    app.stop();
    ASSERT_TRUE(startInOwnGroup(app, program));
    ASSERT_TRUE(openDocumentWindow(app, path));
    ASSERT_TRUE(app.waitShown("恢复文件", 60s)) << "no draft offered";
    ASSERT_TRUE(app.click("恢复"));
    EXPECT_TRUE(pageShows(app, typed));
  }
}

}  // namespace
