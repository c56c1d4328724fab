#include "ComputerUseTestBed.h"
#include "TestWindow.h"

#include "agent/computer-use/ComputerUseGrants.h"
#include "agent/computer-use/ComputerUseServices.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>

namespace {

// Every test program of the suite shares the one display of xvfb-run, where other programs'
// windows may cover ours and their tests move the pointer too: this one drives an X server of
// its own, of the same size, through DISPLAY (Qt stays on the shared one). Without a reset when
// its last client leaves: the input layer connects once a call.
class PrivateXServer {
 public:
  PrivateXServer() {
    server_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1920x1080x24",
                                           "-nolisten", "tcp", "-noreset"});
    if (!server_.waitForReadyRead(20000)) return;
    qputenv("DISPLAY", ":" + server_.readLine().trimmed());
  }
  ~PrivateXServer() {
    server_.terminate();
    server_.waitForFinished();
  }

 private:
  QProcess server_;
};

class DesktopComputerUseTest : public ComputerUseTestBed {
 public:
  static void SetUpTestSuite() { server = new PrivateXServer; }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

 protected:
  DesktopComputerUseTest() : window(QRect(100, 100, 400, 300), "VeltoTestWindow", Qt::red) {
    useDesktop(DesktopControl::system());
    writeEntry("velto-test-window",
               "Name=Velto 测试窗口\nExec=velto-test-window\nStartupWMClass=VeltoTestWindow\n");
    grant("velto-test-window");
    window.focus();
    window.takeEvents();
  }
  QStringList arrived() {
    return window.takeEvents().filter(QRegularExpression("^(press|release|key)"));
  }

  static PrivateXServer* server;
  TestWindow window;
};

PrivateXServer* DesktopComputerUseTest::server = nullptr;

TEST_F(DesktopComputerUseTest, TheDesktopTakesInputAndKnowsTheTestWindow) {
  DesktopControl& desktop = DesktopControl::system();
  EXPECT_EQ(desktop.unavailableReason(), QString());
  const std::optional<DesktopWindow> under = desktop.windowAt(QPoint(200, 200));
  ASSERT_TRUE(under);
  EXPECT_EQ(under->id, window.id());
  EXPECT_EQ(under->className, "VeltoTestWindow");
  EXPECT_EQ(under->instanceName, "veltotestwindow");
  const std::optional<DesktopWindow> active = desktop.activeWindow();
  ASSERT_TRUE(active);
  EXPECT_EQ(active->id, window.id());
  EXPECT_EQ(desktop.windowAt(QPoint(1800, 1000)), std::nullopt);
  EXPECT_TRUE(desktop.windows().contains(*under));
  // What the mascot's swim reads: the frame on the desktop (no window manager, so no
  // decorations) and an ordinary window; a bare X server has no compositor.
  EXPECT_EQ(under->frame, QRect(100, 100, 400, 300));
  EXPECT_TRUE(under->isNormal);
  EXPECT_FALSE(desktop.hasCompositor());
}

TEST_F(DesktopComputerUseTest, MouseAndWheelReachTheWindowWhereTheAgentPoints) {
  struct Case {
    const char* name;
    QString action;
    QJsonObject arguments;
    QStringList events;
  };
  const Case cases[] = {
      {"left click",
       "mouse_click",
       {{"x", 150}, {"y", 160}},
       {"press 1 at 50,60", "release 1 at 50,60"}},
      {"right click",
       "mouse_click",
       {{"x", 150}, {"y", 160}, {"button", "right"}},
       {"press 3 at 50,60", "release 3 at 50,60"}},
      {"double click",
       "mouse_click",
       {{"x", 110}, {"y", 120}, {"button", "double"}},
       {"press 1 at 10,20", "release 1 at 10,20", "press 1 at 10,20", "release 1 at 10,20"}},
      {"scroll up",
       "scroll",
       {{"x", 300}, {"y", 200}, {"direction", "up"}, {"amount", 2}},
       {"press 4 at 200,100", "release 4 at 200,100", "press 4 at 200,100",
        "release 4 at 200,100"}},
      {"scroll right",
       "scroll",
       {{"x", 300}, {"y", 200}, {"direction", "right"}, {"amount", 1}},
       {"press 7 at 200,100", "release 7 at 200,100"}},
      {"drag",
       "mouse_drag",
       {{"from_x", 120}, {"from_y", 120}, {"to_x", 280}, {"to_y", 200}},
       {"press 1 at 20,20", "release 1 at 180,100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QJsonObject reply = act(c.action, c.arguments);
    ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().toStdString();
    EXPECT_EQ(arrived(), c.events);
  }
  ASSERT_TRUE(act("mouse_move", {{"x", 333}, {"y", 222}}).value("ok").toBool());
  EXPECT_TRUE(window.takeEvents().contains("motion 233,122"));
}

TEST_F(DesktopComputerUseTest, KeysAndTypedTextReachTheFocusedWindow) {
  ASSERT_TRUE(act("key_press", {{"keys", "ctrl+shift+z"}}).value("ok").toBool());
  QStringList keys = arrived().filter(QRegularExpression("^key [^CS]"));
  EXPECT_EQ(keys, QStringList{"key z ctrl shift"});
  ASSERT_TRUE(act("key_press", {{"keys", "Return"}}).value("ok").toBool());
  EXPECT_EQ(arrived(), QStringList{"key Return"});

  QGuiApplication::clipboard()->setText(QStringLiteral("用户的剪贴板"));
  const QJsonObject typed = act("type_text", {{"text", QStringLiteral("你好")}});
  ASSERT_TRUE(typed.value("ok").toBool()) << QJsonDocument(typed).toJson().toStdString();
  keys = arrived().filter(QRegularExpression("^key [^C]"));
  EXPECT_EQ(keys, QStringList{"key v ctrl"});
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("用户的剪贴板"));
}

TEST_F(DesktopComputerUseTest, AScreenshotShowsTheWindow) {
  const QJsonObject reply = act("screenshot", {});
  ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().toStdString();
  const QImage picture(reply.value("path").toString());
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(reply.value("resolution").toString(),
            QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height()));
  EXPECT_EQ(picture.pixelColor(200, 200), QColor(Qt::red));
  EXPECT_EQ(picture.pixelColor(499, 399), QColor(Qt::red));
}

TEST_F(DesktopComputerUseTest, OutsideTheGrantedWindowNothingArrives) {
  TestWindow other(QRect(600, 100, 200, 200), "VeltoOtherWindow", Qt::green);
  const QJsonObject reply = act("mouse_click", {{"x", 650}, {"y", 150}});
  EXPECT_EQ(reply.value("error").toString(),
            "app 'VeltoOtherWindow' not authorized for computer-use. Open Velto Preferences > "
            "Computer Use to grant access.");
  EXPECT_TRUE(other.takeEvents().filter("press").isEmpty());

  // An application whose window is shown is brought forward rather than started again.
  const QJsonObject launched = act("app_launch", {{"name", "Velto 测试窗口"}});
  EXPECT_EQ(launched.value("activated").toBool(), true)
      << QJsonDocument(launched).toJson().toStdString();
  EXPECT_TRUE(launcher_.calls().isEmpty());
}

}  // namespace
