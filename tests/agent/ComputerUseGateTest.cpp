#include "ComputerUseTestBed.h"

#include "agent/computer-use/ComputerUseGrants.h"
#include "agent/computer-use/ComputerUseServices.h"
#include "agent/computer-use/DesktopApplications.h"

#include <QFile>
#include <QJsonDocument>

namespace {

const QString notAuthorized = QStringLiteral(
    "' not authorized for computer-use. Open Velto Preferences > Computer Use to "
    "grant access.");

class ComputerUseGateTest : public ComputerUseTestBed {
 protected:
  ComputerUseGateTest() {
    writeEntry("velto-notes", "Name=Velto Notes\nExec=velto-notes\nStartupWMClass=VeltoNotes\n");
    writeEntry("velto-mail", "Name=Velto Mail\nName[zh_CN]=邮件\nExec=velto-mail\n");
    notes = placeWindow(11, "VeltoNotes", QRect(0, 0, 500, 500), true);
    mail = placeWindow(12, "velto-mail", QRect(600, 0, 400, 400), false);
  }
  void holdByOtherProcess() {
    writeFile(lockPath(), R"({"sessionId":"other","pid":1,"acquiredAt":"2025-01-31T08:05:09Z"})");
  }
  DesktopWindow notes;
  DesktopWindow mail;
};

TEST_F(ComputerUseGateTest, EveryDesktopActionNeedsTheGrantOfItsTarget) {
  const QJsonObject atNotes{{"x", 100}, {"y", 100}};
  const QJsonObject atMail{{"x", 700}, {"y", 100}};
  const QJsonObject atDesktop{{"x", 1500}, {"y", 900}};
  struct Case {
    const char* name;
    QStringList granted;
    QString action;
    QJsonObject arguments;
    bool allowed;
    QString refusedApp;
  };
  const Case cases[] = {
      {"nothing granted grants nothing", {}, "mouse_click", atNotes, false, "Velto Notes"},
      {"granted by id", {"velto-notes"}, "mouse_click", atNotes, true, ""},
      {"the window under the point decides, not the one in front",
       {"velto-notes"},
       "mouse_click",
       atMail,
       false,
       "邮件"},
      {"a window's app found by its class as id", {"velto-mail"}, "mouse_move", atMail, true, ""},
      {"the bare desktop is nobody's", {"velto-notes"}, "scroll", atDesktop, false, ""},
      {"a drag needs both ends",
       {"velto-notes"},
       "mouse_drag",
       {{"from_x", 10}, {"from_y", 10}, {"to_x", 700}, {"to_y", 10}},
       false,
       "邮件"},
      {"keys go to the window in front",
       {"velto-notes"},
       "key_press",
       {{"keys", "return"}},
       true,
       ""},
      {"keys refused for an ungranted front",
       {"velto-mail"},
       "key_press",
       {{"keys", "a"}},
       false,
       "Velto Notes"},
      {"the clipboard needs the front's grant",
       {"velto-mail"},
       "clipboard_get",
       {},
       false,
       "Velto Notes"},
      {"so does a screenshot", {"velto-mail"}, "screenshot", {}, false, "Velto Notes"},
      {"screen info needs none", {}, "get_screen_info", {}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services_->grants().clear();
    for (const QString& id : c.granted) grant(id);
    const QJsonObject reply = act(c.action, c.arguments);
    if (c.allowed) {
      EXPECT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().toStdString();
    } else {
      EXPECT_EQ(reply.value("error").toString(),
                QStringLiteral("app '") + c.refusedApp + notAuthorized);
      EXPECT_EQ(reply.value("reason").toString(), "app_not_authorized");
    }
  }
}

TEST_F(ComputerUseGateTest, ARefusedActionSendsNoInputAndLeavesNoLock) {
  const QJsonObject reply = act("mouse_click", {{"x", 100}, {"y", 100}});
  EXPECT_FALSE(reply.value("ok").toBool());
  EXPECT_TRUE(desktop_.events().isEmpty());
  EXPECT_FALSE(QFile::exists(lockPath()));
}

TEST_F(ComputerUseGateTest, TheLockIsHeldForTheCallingSessionUntilTheLastEvent) {
  grant("velto-notes");
  QStringList holders;
  desktop_.onInput = [&] {
    QFile file(lockPath());
    holders.append(
        file.open(QIODevice::ReadOnly)
            ? QJsonDocument::fromJson(file.readAll()).object().value("sessionId").toString()
            : QStringLiteral("none"));
  };
  ASSERT_TRUE(
      act("mouse_click", {{"x", 5}, {"y", 5}, {"session_id", "sess-7"}}).value("ok").toBool());
  EXPECT_EQ(holders, QStringList(3, "sess-7"));
  EXPECT_FALSE(QFile::exists(lockPath()));

  holders.clear();
  ASSERT_TRUE(act("key_press", {{"keys", "tab"}}).value("ok").toBool());
  EXPECT_EQ(holders, QStringList(2, "anonymous"));
}

TEST_F(ComputerUseGateTest, AnotherProcesssLockRefusesBeforeAnyArgumentIsRead) {
  grant("velto-notes");
  holdByOtherProcess();
  const QString locked = QStringLiteral("computer-use locked by sessionId=other pid=1");
  for (const char* action : {"mouse_click", "mouse_move", "mouse_drag", "scroll", "type_text",
                             "key_press", "app_launch"}) {
    SCOPED_TRACE(action);
    const QJsonObject arguments = QLatin1String(action) == QLatin1String("app_launch")
                                      ? QJsonObject{{"name", "Velto Notes"}}
                                      : QJsonObject{};
    EXPECT_EQ(act(action, arguments).value("error").toString(), locked);
  }
  EXPECT_TRUE(desktop_.events().isEmpty());
  EXPECT_TRUE(launcher_.calls().isEmpty());
  // Looking needs no lock.
  EXPECT_TRUE(act("clipboard_get", {}).value("ok").toBool());
  EXPECT_TRUE(act("screenshot", {}).value("ok").toBool());
  EXPECT_TRUE(act("get_screen_info", {}).value("ok").toBool());
}

TEST_F(ComputerUseGateTest, GrantsPersistAndGrantAllLeavesTerminalsOut) {
  writeEntry("velto-term",
             "Name=Velto Term\nExec=velto-term\nCategories=System;TerminalEmulator;\n");
  services_->grants().grantAll(services_->applications().list());
  EXPECT_TRUE(services_->grants().isGranted(application("velto-notes")));
  EXPECT_TRUE(services_->grants().isGranted("邮件", ""));
  EXPECT_FALSE(services_->grants().isGranted(application("velto-term")));
  grant("velto-term");

  // A new launch reads the same grants back.
  const ComputerUseGrants again(*settings_);
  EXPECT_EQ(again.entries(), (QSet<QString>{"velto-notes", "Velto Notes", "velto-mail", "邮件",
                                            "velto-term", "Velto Term"}));
  services_->grants().clear();
  EXPECT_TRUE(ComputerUseGrants(*settings_).entries().isEmpty());
  EXPECT_FALSE(ComputerUseGrants(*settings_).isGranted("", ""));
}

TEST_F(ComputerUseGateTest, WithoutADesktopEveryActionSaysSo) {
  grant("velto-notes");
  desktop_.unavailable = QStringLiteral("当前是 Wayland 桌面");
  desktop_.active.reset();
  for (const char* action : {"mouse_click", "scroll", "type_text", "key_press", "clipboard_get"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(
        act(action, {{"x", 1}, {"y", 1}, {"text", "a"}, {"keys", "a"}}).value("error").toString(),
        "computer-use unavailable: 当前是 Wayland 桌面");
  }
  EXPECT_EQ(act("screenshot", {}).value("error").toString(),
            "screenshot failed - check screen recording permission");
  EXPECT_TRUE(desktop_.events().isEmpty());

  dispatcher_->setComputerUse(nullptr);
  EXPECT_EQ(act("mouse_click", {{"x", 1}, {"y", 1}}).value("ok").toBool(), false);
}

}  // namespace
