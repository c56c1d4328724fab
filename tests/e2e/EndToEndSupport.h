#pragma once

#include "support/BuildPaths.h"
#include "support/DemoAppProcess.h"

#include <QDir>
#include <QImage>
#include <QTest>

#include <unistd.h>

#include <gtest/gtest.h>

// The run's folder of screenshots, beside the build's other artefacts (ctest runs each test in
// its build folder), unless one is named.
inline QString screenshotFolder(const QString& run) {
  return qEnvironmentVariable("VELTO_SCREENSHOT_DIR", QDir::currentPath() + "/" + run);
}

// What the display shows of the window of `name` (the whole display without one): web pages
// are drawn by the engine, which a widget's own grab leaves blank. A failure says the
// program's reason, or that it did not answer.
inline ::testing::AssertionResult grabDisplay(DemoAppProcess& app, const QString& path,
                                              const QString& name = {}) {
  const QJsonObject reply =
      app.ask({{"command", "grab"}, {"path", path}, {"name", name}, {"screen", true}});
  if (reply.value("ok").toBool()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "grab of " << path.toStdString() << ": "
         << (reply.isEmpty() ? std::string("no answer from the program")
                             : reply.value("error").toString().toStdString());
}

// A page is drawn by the engine a little after it loaded: the shot is taken again until the
// part beside the sidebar and the list, below `top`, shows more than one colour.
inline bool grabDrawnPage(DemoAppProcess& app, const QString& path, int top = 40) {
  return QTest::qWaitFor(
      [&] {
        if (!grabDisplay(app, path, "MainWindowView")) return false;
        const QImage image(path);
        if (image.isNull()) return false;
        const QRgb first = image.pixel(image.width() - 2, image.height() / 2);
        for (int y = top; y < image.height() - 40; y += 7)
          for (int x = image.width() * 2 / 5; x < image.width() - 20; x += 7)
            if (image.pixel(x, y) != first) return true;
        return false;
      },
      10'000);
}

// Screenshots for the record of the main window, with the widget of `shown` scrolled into view,
// `margin` pixels around it, when one is named.
inline void grabEndToEnd(DemoAppProcess& app, const QString& name, const QString& shown = {},
                         int margin = 120) {
  const QString folder = screenshotFolder("e2e-screenshots");
  QDir().mkpath(folder);
  if (!shown.isEmpty())
    EXPECT_TRUE(
        app.ask({{"command", "reveal"}, {"name", shown}, {"margin", margin}}).value("ok").toBool())
        << shown.toStdString();
  // By name: a page beside the chat may hold the focus in a window of the web engine's own.
  EXPECT_TRUE(grabDisplay(app, folder + "/" + name + ".png", "MainWindowView"))
      << name.toStdString();
}

// The same of a page drawn by the engine, once it shows something below `top`.
inline void grabEndToEndPage(DemoAppProcess& app, const QString& name, int top) {
  const QString folder = screenshotFolder("e2e-screenshots");
  QDir().mkpath(folder);
  EXPECT_TRUE(grabDrawnPage(app, folder + "/" + name + ".png", top)) << name.toStdString();
}

// Starts the program and the demo service (with `serviceArguments`); the empty text means both
// run.
inline QString startEndToEnd(DemoAppProcess& app, const QStringList& serviceArguments = {}) {
  // A page beside the chat needs the web engine, which starts as root only without its sandbox.
  const QStringList environment =
      ::geteuid() == 0 ? QStringList{"QTWEBENGINE_DISABLE_SANDBOX=1"} : QStringList{};
  return app.start(QString::fromStdString(velto::test::buildPath(VELTO_PROGRAM)),
                   QString::fromStdString(velto::test::buildPath(VELTO_DEMO_SERVICE_PROGRAM)),
                   environment, serviceArguments);
}

// Starts the program and the demo service (with `serviceArguments`) and signs in; with
// `conversations`, also waits for the list to show the demo's folder-bound conversation.
inline ::testing::AssertionResult startSignedIn(DemoAppProcess& app,
                                                const QStringList& serviceArguments = {},
                                                bool conversations = false) {
  using namespace std::chrono_literals;
  const QString failure = startEndToEnd(app, serviceArguments);
  if (!failure.isEmpty()) return ::testing::AssertionFailure() << failure.toStdString();
  if (!app.signIn()) return ::testing::AssertionFailure() << "the sign-in did not finish";
  if (conversations && !app.waitShown("演示文件夹", 20s))
    return ::testing::AssertionFailure() << "the conversation list did not show";
  return ::testing::AssertionSuccess();
}

// The same, waiting for the conversation list.
inline ::testing::AssertionResult startAtTheConversations(DemoAppProcess& app) {
  return startSignedIn(app, {}, true);
}

// Sends `text` as the first question of a new conversation; false if a step failed.
inline bool askInNewConversation(DemoAppProcess& app, const QString& text) {
  using namespace std::chrono_literals;
  return app.click("新建会话") && app.waitShown("composer-editor", 30s) &&
         app.type("composer-editor", text) && app.key("composer-editor", "Return");
}
