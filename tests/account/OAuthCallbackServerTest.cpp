// The callback listener, driven by real HTTP requests over the loopback interface.
#include "CallbackBrowser.h"

#include "account/OAuthCallbackServer.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

const QByteArray kState = "0123456789ABCDEF0123456789ABCDEF";

class CallbackListener : public ::testing::Test {
 protected:
  // A listener on a free port that records the codes it hands on.
  bool start(const QString& state = QString::fromLatin1(kState)) {
    return server.start(state, [this](const QString& code) { codes.append(code); });
  }

  QByteArray url(const QByteArray& host, const QByteArray& target) const {
    return "http://" + host + ":" + QByteArray::number(server.port()) + target;
  }

  OAuthCallbackServer server{0};
  QStringList codes;
  CallbackBrowser browser;
};

TEST_F(CallbackListener, HandsOnTheCodeOfACallbackWithTheStateAndRefusesEverythingElse) {
  ASSERT_TRUE(start());
  struct Case {
    const char* name;
    QByteArray host;
    QByteArray target;
    // The code handed on; none when the failure page is expected.
    std::optional<QString> code;
  };
  const QList<Case> cases = {
      {"IPv4", "127.0.0.1", "/oauth/callback?code=c1&state=" + kState, "c1"},
      {"IPv6", "[::1]", "/oauth/callback?code=c2&state=" + kState, "c2"},
      {"localhost", "localhost", "/oauth/callback?state=" + kState + "&code=c3", "c3"},
      {"a percent-encoded code is decoded", "127.0.0.1",
       "/oauth/callback?code=a%2Fb%3D%3D%26x&state=" + kState, "a/b==&x"},
      {"an empty code is handed on", "127.0.0.1", "/oauth/callback?code=&state=" + kState, ""},
      {"another state", "127.0.0.1",
       "/oauth/callback?code=c&state=0123456789ABCDEF0123456789ABCDEE", std::nullopt},
      {"the state one character short", "[::1]",
       "/oauth/callback?code=c&state=" + kState.chopped(1), std::nullopt},
      {"no state", "127.0.0.1", "/oauth/callback?code=c", std::nullopt},
      {"an error instead of a code", "127.0.0.1",
       "/oauth/callback?error=access_denied&state=" + kState, std::nullopt},
      {"a name that merely ends in code", "127.0.0.1", "/oauth/callback?xcode=c&state=" + kState,
       std::nullopt},
      {"another path", "127.0.0.1", "/other?code=c&state=" + kState, std::nullopt},
      {"the favicon", "localhost", "/favicon.ico", std::nullopt},
  };
  QStringList handedOn;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallbackBrowser::expectPage(browser.request(url(c.host, c.target)), c.code.has_value());
    if (c.code) handedOn.append(*c.code);
  }
  // Each code hops to the main thread before its page is written, so all have arrived.
  EXPECT_EQ(codes, handedOn);
  EXPECT_TRUE(server.isListening());
}

TEST_F(CallbackListener, AnswersOtherMethodsWithTheFailurePage) {
  ASSERT_TRUE(start());
  CallbackBrowser::expectPage(
      browser.request(url("127.0.0.1", "/oauth/callback?code=c&state=" + kState), "POST", "x"),
      false);
  CallbackBrowser::expectPage(
      browser.request(url("127.0.0.1", "/oauth/callback?code=c2&state=" + kState)), true);
  EXPECT_EQ(codes, QStringList{"c2"});
}

TEST_F(CallbackListener, FailsToStartWhenThePortIsTakenOnEitherLoopbackAddress) {
  for (const QHostAddress& taken :
       {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
    SCOPED_TRACE(taken.toString().toStdString());
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(taken, 0));
    const LogCapture log(QStringLiteral("CallbackServer"));
    OAuthCallbackServer blocked(blocker.serverPort());
    EXPECT_FALSE(blocked.start(QString::fromLatin1(kState), [](const QString&) {}));
    EXPECT_FALSE(blocked.isListening());
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.messages().first().startsWith(QStringLiteral("启动失败: ")));
    // Nothing of the failed start keeps the port: once it is free, a start takes it. Another
    // test process may take the port on the other address meanwhile; that is no leak of ours.
    const quint16 port = blocker.serverPort();
    blocker.close();
    if (!blocked.start(QString::fromLatin1(kState), [](const QString&) {})) {
      QTcpServer v4;
      QTcpServer v6;
      EXPECT_FALSE(v4.listen(QHostAddress(QHostAddress::LocalHost), port) &&
                   v6.listen(QHostAddress(QHostAddress::LocalHostIPv6), port));
    }
  }
}

TEST_F(CallbackListener, StopClosesThePortAndARestartAnswersOnlyTheNewState) {
  ASSERT_TRUE(start());
  const quint16 port = server.port();
  // Stopped at once, before its accept loop can have begun.
  server.stop();
  EXPECT_FALSE(browser.request(url("127.0.0.1", "/oauth/callback")).answered);

  QStringList againCodes;
  OAuthCallbackServer again(port);
  ASSERT_TRUE(again.start(QStringLiteral("NEWSTATE"),
                          [&againCodes](const QString& code) { againCodes.append(code); }));
  const QByteArray base = "http://127.0.0.1:" + QByteArray::number(port);
  CallbackBrowser::expectPage(browser.request(base + "/oauth/callback?code=a&state=" + kState),
                              false);
  CallbackBrowser::expectPage(browser.request(base + "/oauth/callback?code=b&state=NEWSTATE"),
                              true);
  EXPECT_EQ(againCodes, QStringList{"b"});
  EXPECT_TRUE(codes.isEmpty());
}

}  // namespace
