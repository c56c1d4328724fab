// The end-to-end tests' hook, served in this process: a client that goes while a command it
// sent still runs a nested event loop (a menu or a file dialog) leaves the app running, and
// every answer carries its request's number.
#include "app/automation/TestAutomation.h"
#include "support/TestEnvironment.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray line(const QJsonObject& request) {
  return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

// The hook served by `owner` on a socket in `folder`, as the program starts it; its path.
QString startHook(const QTemporaryDir& folder, QObject& owner) {
  const QString path = folder.filePath(QStringLiteral("automation.sock"));
  qputenv(TestAutomation::socketVariable, QFile::encodeName(path));
  TestAutomation::startFromEnvironment(&owner);
  qunsetenv(TestAutomation::socketVariable);
  return path;
}

TEST(TestAutomationTest, AClientThatLeavesDuringANestedLoopLeavesTheAppServing) {
  QTemporaryDir folder;
  QObject owner;
  const QString path = startHook(folder, owner);

  auto client = std::make_unique<QLocalSocket>();
  // The button runs a loop of its own, as a menu's exec does, until the client has gone and
  // the hook's end of the connection has been let go.
  QPushButton opener(QStringLiteral("打开"));
  opener.setObjectName(QStringLiteral("opener"));
  bool nestedLoopRan = false;
  QObject::connect(&opener, &QPushButton::clicked, [&] {
    QEventLoop nested;
    QTimer::singleShot(0, &nested, [&] { client->disconnectFromServer(); });
    QTimer::singleShot(300, &nested, &QEventLoop::quit);
    nested.exec();
    nestedLoopRan = true;
  });
  opener.show();

  client->connectToServer(path);
  ASSERT_TRUE(client->waitForConnected(5000));
  // A second request on the same read follows the click: the hook must not read on.
  client->write(line({{"command", "click"}, {"name", "opener"}}) +
                line({{"command", "find"}, {"name", "opener"}}));
  ASSERT_TRUE(client->waitForBytesWritten(5000));
  ASSERT_TRUE(waitUntil([&] { return nestedLoopRan; }));

  // A new client is still answered.
  QLocalSocket second;
  second.connectToServer(path);
  ASSERT_TRUE(second.waitForConnected(5000));
  second.write(line({{"command", "find"}, {"name", "opener"}}));
  ASSERT_TRUE(waitUntil([&] { return second.canReadLine(); }));
  const QJsonObject answer = QJsonDocument::fromJson(second.readLine()).object();
  EXPECT_TRUE(answer.value(QStringLiteral("found")).toBool());
}

// Each answer repeats its request's number, answers and failures alike: a client that stopped
// waiting for one answer skips it rather than taking it for the next.
TEST(TestAutomationTest, EachAnswerRepeatsItsRequestsNumber) {
  QTemporaryDir folder;
  QObject owner;
  const QString path = startHook(folder, owner);
  QPushButton button(QStringLiteral("打开"));
  button.setObjectName(QStringLiteral("opener"));
  button.show();

  QLocalSocket client;
  client.connectToServer(path);
  ASSERT_TRUE(client.waitForConnected(5000));
  client.write(line({{"command", "find"}, {"name", "opener"}, {"id", 7}}) +
               line({{"command", "no such command"}, {"id", 8}}) +
               line({{"command", "evaluate"}, {"name", "nowhere"}, {"script", "1"}, {"id", 9}}));
  for (const int id : {7, 8, 9}) {
    ASSERT_TRUE(waitUntil([&] { return client.canReadLine(); })) << id;
    const QJsonObject answer = QJsonDocument::fromJson(client.readLine()).object();
    EXPECT_EQ(answer.value(QStringLiteral("id")).toInt(), id);
    EXPECT_EQ(answer.value(QStringLiteral("ok")).toBool() || answer.value("found").toBool(),
              id == 7)
        << id;
  }
}

}  // namespace
