#include "ComputerUseTestBed.h"

#include "agent/computer-use/ComputerUseGrants.h"
#include "agent/computer-use/ComputerUseIndicator.h"
#include "agent/computer-use/ComputerUseServices.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QScreen>

namespace {

class ScreenInputActionsTest : public ComputerUseTestBed {
 protected:
  ScreenInputActionsTest() {
    writeEntry("velto-notes", "Name=Velto Notes\nExec=velto-notes\nStartupWMClass=VeltoNotes\n");
    placeWindow(11, "VeltoNotes", QRect(0, 0, 1000, 1000), true);
    grant("velto-notes");
  }
};

TEST_F(ScreenInputActionsTest, InputReachesTheDesktopAsTabled) {
  struct Case {
    const char* name;
    QString action;
    QJsonObject arguments;
    QStringList events;
    QJsonObject echoed;
  };
  const Case cases[] = {
      {"left click",
       "mouse_click",
       {{"x", 10.4}, {"y", 20}},
       {"move 10,20", "down left", "up left"},
       {{"action", "mouse_click"}, {"x", 10.4}, {"y", 20}, {"button", "left"}}},
      {"right click",
       "mouse_click",
       {{"x", 1}, {"y", 2}, {"button", "right"}},
       {"move 1,2", "down right", "up right"},
       {{"button", "right"}}},
      {"double click",
       "mouse_click",
       {{"x", 1}, {"y", 2}, {"button", "double"}},
       {"move 1,2", "down left", "up left", "down left", "up left"},
       {{"button", "double"}}},
      {"a button of the wrong type is left",
       "mouse_click",
       {{"x", 1}, {"y", 2}, {"button", 3}},
       {"move 1,2", "down left", "up left"},
       {{"button", "left"}}},
      {"move",
       "mouse_move",
       {{"x", 30}, {"y", 40}},
       {"move 30,40"},
       {{"action", "mouse_move"}, {"x", 30}, {"y", 40}}},
      {"scroll down by default",
       "scroll",
       {{"x", 5}, {"y", 6}},
       {"move 5,6", "wheel down 3"},
       {{"direction", "down"}, {"amount", 3}}},
      {"scroll left",
       "scroll",
       {{"x", 5}, {"y", 6}, {"direction", "left"}, {"amount", 7}},
       {"move 5,6", "wheel left 7"},
       {{"direction", "left"}, {"amount", 7}}},
      {"an amount that is no integer takes 3",
       "scroll",
       {{"x", 5}, {"y", 6}, {"amount", 2.5}},
       {"move 5,6", "wheel down 3"},
       {{"amount", 3}}},
      {"a key",
       "key_press",
       {{"keys", "Return"}},
       {"key+ Return", "key- Return"},
       {{"action", "key_press"}, {"keys", "Return"}}},
      {"the command key is Control here",
       "key_press",
       {{"keys", "Cmd+Shift+Z"}},
       {"key+ Control_L", "key+ Shift_L", "key+ z", "key- z", "key- Shift_L", "key- Control_L"},
       {{"keys", "Cmd+Shift+Z"}}},
      {"a modifier alone presses only the modifier",
       "key_press",
       {{"keys", "cmd"}},
       {"key+ Control_L", "key- Control_L"},
       {{"keys", "cmd"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = desktop_.events().size();
    const QJsonObject reply = act(c.action, c.arguments);
    ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().toStdString();
    EXPECT_EQ(desktop_.events().mid(before), c.events);
    for (auto it = c.echoed.constBegin(); it != c.echoed.constEnd(); ++it)
      EXPECT_EQ(reply.value(it.key()), it.value()) << it.key().toStdString();
  }
}

TEST_F(ScreenInputActionsTest, ADragWalksSixteenStepsAndDrops) {
  ASSERT_TRUE(act("mouse_drag", {{"from_x", 0}, {"from_y", 0}, {"to_x", 160}, {"to_y", 32}})
                  .value("ok")
                  .toBool());
  const QStringList events = desktop_.events();
  ASSERT_EQ(events.size(), 19);
  EXPECT_EQ(events.first(), "move 0,0");
  EXPECT_EQ(events.at(1), "down left");
  EXPECT_EQ(events.at(2), "move 10,2");
  EXPECT_EQ(events.at(17), "move 160,32");
  EXPECT_EQ(events.last(), "up left");
}

TEST_F(ScreenInputActionsTest, NamesThatMeanNothingAreRefusedBeforeAnyEvent) {
  struct Case {
    const char* name;
    QString action;
    QJsonObject arguments;
    QString errorStart;
  };
  const Case cases[] = {
      {"unknown key", "key_press", {{"keys", "ctrl+alt+del"}}, "unknown key: \"del\""},
      {"empty piece", "key_press", {{"keys", "cmd++"}}, "unknown key: \"\""},
      {"two keys", "key_press", {{"keys", "a+b"}}, "more than one key in \"a+b\""},
      {"no keys", "key_press", {{"keys", "  "}}, "missing keys"},
      {"direction in capitals",
       "scroll",
       {{"x", 1}, {"y", 1}, {"direction", "UP"}},
       "unknown direction: \"UP\""},
      {"no amount", "scroll", {{"x", 1}, {"y", 1}, {"amount", 0}}, "amount must be 1 to 100"},
      {"a huge amount",
       "scroll",
       {{"x", 1}, {"y", 1}, {"amount", 4294967296.0}},
       "amount must be 1 to 100"},
      {"a button in capitals",
       "mouse_click",
       {{"x", 1}, {"y", 1}, {"button", "Right"}},
       "unknown button: \"Right\""},
      {"a number as text", "mouse_click", {{"x", "100"}, {"y", 1}}, "missing x, y"},
      {"scroll needs a point", "scroll", {}, "missing x, y"},
      {"drag needs four",
       "mouse_drag",
       {{"from_x", 1}, {"from_y", 1}, {"to_x", 1}},
       "missing from_x, from_y, to_x, to_y"},
      {"type needs text", "type_text", {{"text", 5}}, "missing text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QJsonObject reply = act(c.action, c.arguments);
    EXPECT_FALSE(reply.value("ok").toBool());
    EXPECT_TRUE(reply.value("error").toString().startsWith(c.errorStart))
        << reply.value("error").toString().toStdString();
  }
  EXPECT_TRUE(desktop_.events().isEmpty());
}

TEST_F(ScreenInputActionsTest, TypingPastesAndPutsTheUsersClipboardBack) {
  auto* mine = new QMimeData;
  mine->setText(QStringLiteral("用户复制的文字"));
  mine->setData(QStringLiteral("application/x-velto-test"), "raw");
  QGuiApplication::clipboard()->setMimeData(mine);

  const QJsonObject reply = act("type_text", {{"text", QStringLiteral("e\u0301😀好")}});
  ASSERT_TRUE(reply.value("ok").toBool()) << QJsonDocument(reply).toJson().toStdString();
  EXPECT_EQ(reply.value("length").toInt(), 3);
  EXPECT_EQ(desktop_.events(),
            (QStringList{"key+ Control_L", "key+ v", "key- v", "key- Control_L"}));
  const QMimeData* after = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->text(), QStringLiteral("用户复制的文字"));
  EXPECT_EQ(after->data(QStringLiteral("application/x-velto-test")), "raw");
}

TEST_F(ScreenInputActionsTest, TheClipboardAndTheScreensAreRead) {
  QGuiApplication::clipboard()->setText(QStringLiteral("剪贴板内容"));
  EXPECT_EQ(act("clipboard_get", {}).value("content").toString(), "剪贴板内容");
  QGuiApplication::clipboard()->clear();
  EXPECT_EQ(act("clipboard_get", {}).value("content").toString(), "");

  const QJsonObject info = act("get_screen_info", {});
  ASSERT_TRUE(info.value("ok").toBool());
  const QJsonArray screens = info.value("screens").toArray();
  ASSERT_EQ(screens.size(), QGuiApplication::screens().size());
  EXPECT_EQ(screens.at(0).toObject().value("index").toInt(), 0);
  EXPECT_TRUE(screens.at(0).toObject().value("is_main").toBool());
  EXPECT_EQ(info.value("width"), screens.at(0).toObject().value("width"));
}

TEST_F(ScreenInputActionsTest, AScreenshotIsANewPrivateFileCapturedOffTheMainThread) {
  const QJsonObject first = act("screenshot", {});
  const QJsonObject second = act("screenshot", {{"display_index", 0}});
  ASSERT_TRUE(first.value("ok").toBool()) << QJsonDocument(first).toJson().toStdString();
  ASSERT_TRUE(second.value("ok").toBool());
  const QString path = first.value("path").toString();
  EXPECT_TRUE(path.startsWith(screenshotFolder() + QStringLiteral("/screenshot_")));
  EXPECT_NE(path, second.value("path").toString());
  const QSize size = QGuiApplication::primaryScreen()->geometry().size();
  EXPECT_EQ(first.value("resolution").toString(),
            QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
  EXPECT_EQ(QImage(path).pixelColor(1, 1), QColor(Qt::blue));
  EXPECT_EQ(QFile(screenshotFolder()).permissions() & 0x0077, 0);
  EXPECT_NE(desktop_.captureThread(), QCoreApplication::instance()->thread());

  for (const int index : {1, -1}) {
    EXPECT_EQ(act("screenshot", {{"display_index", index}}).value("error").toString(),
              "screenshot failed - check screen recording permission");
  }
}

TEST_F(ScreenInputActionsTest, TheIndicatorShowsWhileTheAgentOperates) {
  makeServices(true);
  ComputerUseIndicator* indicator = services_->indicator();
  ASSERT_NE(indicator, nullptr);
  EXPECT_FALSE(indicator->isVisible());
  // A refused action never operated.
  services_->grants().clear();
  EXPECT_FALSE(act("key_press", {{"keys", "tab"}}).value("ok").toBool());
  QCoreApplication::processEvents();
  EXPECT_FALSE(indicator->isVisible());

  grant("velto-notes");
  ASSERT_TRUE(act("key_press", {{"keys", "tab"}}).value("ok").toBool());
  EXPECT_TRUE(waitUntil([&] { return indicator->isVisible(); }));
  EXPECT_EQ(indicator->windowTitle(), "AI 正在操控电脑");
  EXPECT_TRUE(indicator->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(waitUntil([&] { return !indicator->isVisible(); }, std::chrono::seconds(10)));
}

}  // namespace
