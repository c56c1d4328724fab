#pragma once

#include "support/BuildPaths.h"
#include "support/DemoAppProcess.h"

#include <QDir>

#include <unistd.h>

#include <gtest/gtest.h>

// Screenshots for the record, beside the build's other artefacts.
inline void grabEndToEnd(DemoAppProcess& app, const QString& name) {
  const QString folder = qEnvironmentVariable("VELTO_BUILD_DIR") + "/e2e-screenshots";
  QDir().mkpath(folder);
  // By name: a page beside the chat may hold the focus in a window of the web engine's own.
  EXPECT_TRUE(app.grab(folder + "/" + name + ".png", "MainWindowView")) << name.toStdString();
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

// Sends `text` as the first question of a new conversation; false if a step failed.
inline bool askInNewConversation(DemoAppProcess& app, const QString& text) {
  using namespace std::chrono_literals;
  return app.click("新建会话") && app.waitShown("composer-editor", 30s) &&
         app.type("composer-editor", text) && app.key("composer-editor", "Return");
}
