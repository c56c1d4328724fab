#include "ComputerUseTestBed.h"

#include "agent/computer-use/ComputerUseGrants.h"
#include "agent/computer-use/ComputerUseServices.h"
#include "agent/computer-use/DesktopApplications.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace {

class AppLaunchActionsTest : public ComputerUseTestBed {
 protected:
  AppLaunchActionsTest() {
    writeEntry("velto-notes", "Name=Velto Notes\nExec=velto-notes %U\nStartupWMClass=VeltoNotes\n");
    writeEntry("velto-notes-pro", "Name=Velto Notes Pro\nExec=velto-notes --pro\n");
    writeEntry("org.velto.Calculator", "Name=Calculator\nName[zh_CN]=计算器\nExec=velto-calc\n");
    writeEntry("velto-term", "Name=Terminal\nExec=velto-term\nCategories=TerminalEmulator;\n");
    writeEntry("velto-hidden", "Name=Velto Hidden\nExec=velto-hidden\nNoDisplay=true\n");
    services_->grants().grantAll(services_->applications().list());
  }
};

TEST_F(AppLaunchActionsTest, NamesMatchExactlyThenByBeginningAndNeverGuess) {
  struct Case {
    const char* name;
    QString given;
    QString launched;  // the entry's id; empty when refused
    QString error;
  };
  const Case cases[] = {
      {"exact, regardless of case", "velto notes", "velto-notes", ""},
      {"exact beats a longer name", "Velto Notes", "velto-notes", ""},
      {"by id", "org.velto.Calculator", "org.velto.Calculator", ""},
      {"by the Chinese name", "计算器", "org.velto.Calculator", ""},
      {"by beginning", "Calc", "org.velto.Calculator", ""},
      {"by nickname", "终端", "", "app 'Terminal' not authorized"},
      {"two beginnings are ambiguous", "Velto N", "",
       "app name ambiguous: Velto N（匹配到 Velto Notes (velto-notes)、Velto Notes Pro"},
      {"a part of the name is no match", "Notes", "", "app not found: Notes"},
      {"hidden entries are not offered", "Velto Hidden", "", "app not found: Velto Hidden"},
      {"white space only", " \n ", "", "missing name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = launcher_.calls().size();
    const QJsonObject reply = act("app_launch", {{"name", c.given}});
    if (c.launched.isEmpty()) {
      EXPECT_TRUE(reply.value("error").toString().startsWith(c.error))
          << reply.value("error").toString().toStdString();
      EXPECT_EQ(launcher_.calls().size(), before);
    } else {
      EXPECT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().toStdString();
      EXPECT_EQ(launcher_.calls().mid(before), QStringList{"launch " + c.launched});
    }
  }
}

TEST_F(AppLaunchActionsTest, ALaunchGoesThroughTheGateAndATerminalOnlyByItsOwnGrant) {
  services_->grants().setGranted(application("velto-notes"), false);
  EXPECT_EQ(act("app_launch", {{"name", "Velto Notes"}}).value("error").toString(),
            "app 'Velto Notes' not authorized for computer-use. Open Velto Preferences > "
            "Computer Use to grant access.");
  services_->grants().setGranted(application("velto-term"), true);
  const QJsonObject reply = act("app_launch", {{"app", "终端"}});
  EXPECT_TRUE(reply.value("ok").toBool());
  EXPECT_EQ(reply.value("name").toString(), "Terminal");
  EXPECT_EQ(launcher_.calls(), QStringList{"launch velto-term"});
  EXPECT_FALSE(QFile::exists(lockPath()));
}

TEST_F(AppLaunchActionsTest, ARunningApplicationIsActivatedInstead) {
  const DesktopWindow window = placeWindow(42, "VeltoNotes", QRect(0, 0, 10, 10), false);
  const QJsonObject reply = act("app_launch", {{"name", "Velto Notes"}});
  EXPECT_EQ(reply, (QJsonObject{{"ok", true}, {"name", "Velto Notes"}, {"activated", true}}));
  EXPECT_EQ(desktop_.activated(), QList<quint64>{window.id});
  EXPECT_TRUE(launcher_.calls().isEmpty());

  launcher_.launchFailure = QStringLiteral("找不到程序 velto-calc");
  EXPECT_EQ(act("app_launch", {{"name", "计算器"}}).value("error").toString(),
            "launch failed: 找不到程序 velto-calc");
}

TEST_F(AppLaunchActionsTest, TheDesktopsLauncherStartsTheEntrysCommandWithoutAShell) {
  const QString marker = folder() + QStringLiteral("/launched marker");
  writeEntry("velto-touch",
             QStringLiteral("Name=Velto Touch\nExec=/usr/bin/touch \"%1\" %f\n").arg(marker));
  const DesktopApplication app = application("velto-touch");
  EXPECT_EQ(app.command, (QStringList{"/usr/bin/touch", marker}));
  EXPECT_EQ(DesktopLauncher::system().launch(app), QString());
  EXPECT_TRUE(waitUntil([&] { return QFile::exists(marker); }));

  DesktopApplication missing = app;
  missing.command = {QStringLiteral("velto-no-such-program")};
  EXPECT_EQ(DesktopLauncher::system().launch(missing), "找不到程序 velto-no-such-program");
}

TEST(DesktopApplicationsParse, ExecSplitsTheWayDesktopEntriesQuoteIt) {
  EXPECT_EQ(DesktopApplications::splitExec(R"(foo --a "b c" %U %% 'x')"),
            (QStringList{"foo", "--a", "b c", "%", "'x'"}));
  EXPECT_EQ(DesktopApplications::splitExec(R"("/opt/my app/run" "quote\"d")"),
            (QStringList{"/opt/my app/run", "quote\"d"}));
  EXPECT_EQ(DesktopApplications::splitExec(R"(broken "quote)"), QStringList());
}

TEST_F(AppLaunchActionsTest, FilesOpenInsideTheSessionsFolderAndProgramsNever) {
  writeFile(at("report.pdf"), "%PDF");
  writeFile(at("setup.pkg"), "x");
  writeFile(at("run.sh"), "x");
  writeFile(at("evil.desktop"), "x");
  QDir().mkpath(at("tools.pkg"));
  QDir().mkpath(at("Foo.app"));
  writeFile(home() + QStringLiteral("/outside.txt"), "x");
  struct Case {
    const char* name;
    QString action;
    QJsonObject arguments;
    QString call;  // what the desktop was asked; empty when refused
    QString error;
  };
  const Case cases[] = {
      {"relative to the folder",
       "open_file",
       {{"path", "report.pdf"}},
       "open " + at("report.pdf"),
       ""},
      {"reveal as text TRUE",
       "open_file",
       {{"file", at("report.pdf")}, {"reveal", "TRUE"}},
       "reveal " + at("report.pdf"),
       ""},
      {"reveal as 1 opens",
       "open_file",
       {{"path", "report.pdf"}, {"reveal", 1}},
       "open " + at("report.pdf"),
       ""},
      {"reveal_file reveals",
       "reveal_file",
       {{"path", "report.pdf"}},
       "reveal " + at("report.pdf"),
       ""},
      {"a folder with a package's extension",
       "open_file",
       {{"path", "tools.pkg"}},
       "open " + at("tools.pkg"),
       ""},
      {"an installer",
       "open_file",
       {{"path", "setup.pkg"}},
       "",
       "open_file 拒绝：不允许打开可执行/脚本/映像类文件（.pkg）"},
      {"a script",
       "open_file",
       {{"path", "run.sh"}},
       "",
       "open_file 拒绝：不允许打开可执行/脚本/映像类文件（.sh）"},
      {"a desktop entry",
       "open_file",
       {{"path", "evil.desktop"}},
       "",
       "open_file 拒绝：不允许打开可执行/脚本/映像类文件（.desktop）"},
      {"an application bundle",
       "open_file",
       {{"path", "Foo.app"}},
       "",
       "open_file 拒绝：这是应用程序包，要启动应用请用 app_launch"},
      {"missing",
       "open_file",
       {{"path", "nope.txt"}},
       "",
       "open_file 失败：文件不存在: " + at("nope.txt") +
           "（不要凭空猜路径；先用 file_search 找到真实路径再打开）"},
      {"outside the folder", "open_file", {{"path", "~/outside.txt"}}, "", "open_file 拒绝："},
      {"no path", "open_file", {{"path", "  "}}, "", "missing path（要打开的本机文件路径）"},
      {"app_launch with a file path opens it",
       "app_launch",
       {{"name", at("report.pdf")}},
       "open " + at("report.pdf"),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = launcher_.calls().size();
    const QJsonObject reply = act(c.action, c.arguments);
    if (c.call.isEmpty()) {
      EXPECT_TRUE(reply.value("error").toString().startsWith(c.error))
          << reply.value("error").toString().toStdString();
      EXPECT_EQ(launcher_.calls().size(), before);
    } else {
      EXPECT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().toStdString();
      EXPECT_EQ(launcher_.calls().mid(before), QStringList{c.call});
      EXPECT_EQ(reply.value("revealed").toBool(), c.call.startsWith("reveal"));
    }
  }
  launcher_.openAnswer = false;
  EXPECT_EQ(act("open_file", {{"path", "report.pdf"}}).value("error").toString(),
            "open_file 失败：系统没能打开该文件（可能没有关联的默认程序）: " + at("report.pdf"));
}

}  // namespace
