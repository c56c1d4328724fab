// The bridge service against the real velto-bridge-host with a fake extension on its standard
// input and output: handshake, binding, commands, time-outs, takeover, expiry, peer
// replacement, the listener's repair and the socket's own rules.
#include "BridgeRig.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Kind = BrowserBridge::Error::Kind;

namespace {

// Waits on the main thread (its queued updates run meanwhile) until `done` holds.
template <typename Done>
bool eventually(Done done, int timeoutMs = 10000) {
  return waitUntil(done, std::chrono::milliseconds(timeoutMs));
}

// How many of this process's threads carry `name`.
int threadsNamed(const QByteArray& name) {
  int count = 0;
  for (const QString& task :
       QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) ++count;
  }
  return count;
}

QJsonObject hello(const QJsonValue& protocol, const QJsonValue& actions = QJsonValue::Undefined) {
  QJsonObject message{{"type", "hello"}};
  if (!protocol.isUndefined()) message.insert("protocol", protocol);
  if (!actions.isUndefined()) message.insert("actions", actions);
  return message;
}

// A service that listens, with one connected extension past its handshake.
struct Connected {
  explicit Connected(BridgeRig& rig) : extension(rig.service().socketPath()) {
    started = eventually([&] { return rig.service().extensionConnected(); });
    extension.send(hello(1, QJsonArray{"get", "click", "fill"}));
    ack = extension.next();
  }
  FakeExtension extension;
  bool started = false;
  QJsonObject ack;
};

BridgeRig& listening(BridgeRig& rig) {
  rig.service().start();
  return rig;
}

int rawConnect(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray bytes = QFile::encodeName(path);
  std::memcpy(address.sun_path, bytes.constData(), bytes.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TEST(BrowserBridgeService, HandshakeAgreesOnTheKnownActionsInTheAppsOrder) {
  BridgeRig rig;
  listening(rig);
  FakeExtension extension(rig.service().socketPath());
  ASSERT_TRUE(eventually([&] { return rig.service().extensionConnected(); }));
  EXPECT_TRUE(rig.service().effectiveActions().isEmpty());

  extension.send(hello(1, QJsonArray{"click", "teleport", "get", "click"}));
  const QJsonObject ack = extension.next();
  EXPECT_EQ(ack, (QJsonObject{{"type", "hello_ack"},
                              {"protocol", 1},
                              {"app_version", "2.6.0"},
                              {"actions", QJsonArray{"get", "click"}}}));
  ASSERT_TRUE(eventually([&] {
    return rig.service().effectiveActions() == QStringList{"get", "click"};
  }));
  // The line is written on the service's thread after the actions change.
  EXPECT_TRUE(
      eventually([&] { return rig.logged(R"(✓ 扩展握手完成，有效动作 ["get", "click"])"); }));

  // Without actions the handshake still succeeds, with none.
  extension.send(hello(1));
  EXPECT_EQ(extension.next().value("actions").toArray(), QJsonArray{});
}

TEST(BrowserBridgeService, AWrongProtocolEndsTheConnectionAndAGoodHandshakeClearsTheError) {
  struct Case {
    const char* name;
    QJsonValue protocol;
    QString error;
  };
  const Case cases[] = {
      {"protocol 2", 2, "协议版本不兼容：app v1 / 扩展 v2"},
      {"no protocol", QJsonValue::Undefined, "协议版本不兼容：app v1 / 扩展 v-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeRig rig;
    listening(rig);
    FakeExtension extension(rig.service().socketPath());
    ASSERT_TRUE(eventually([&] { return rig.service().extensionConnected(); }));
    extension.send(hello(c.protocol, QJsonArray{"get"}));
    const auto exit = extension.host().waitForExit();
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, 0);
    EXPECT_NE(extension.host().errorOutput().find("app 侧连接结束"), std::string::npos);
    ASSERT_TRUE(eventually([&] { return !rig.service().extensionConnected(); }));
    EXPECT_EQ(rig.service().lastError(), c.error);

    Connected again(rig);
    ASSERT_TRUE(again.started);
    EXPECT_EQ(again.ack.value("type"), "hello_ack");
    EXPECT_TRUE(eventually([&] { return !rig.service().lastError().has_value(); }));
  }
}

TEST(BrowserBridgeService, BindsRunsCommandsAndUnbinds) {
  BridgeRig rig;
  listening(rig);
  Connected peer(rig);
  ASSERT_TRUE(peer.started);
  BrowserBridgeService& bridge = rig.service();

  const QDateTime before = QDateTime::currentDateTimeUtc();
  bridge.bind("sess-a", "Velto 会话", 1800);
  const QJsonObject bind = peer.extension.next();
  EXPECT_EQ(bind.value("type"), "bind");
  EXPECT_EQ(bind.value("label"), "Velto 会话");
  const QString bridgeID = bind.value("bridge_id").toString();
  EXPECT_TRUE(QRegularExpression("^br_[0-9A-F]{16}$").match(bridgeID).hasMatch())
      << bridgeID.toStdString();
  const double expiresAt = bind.value("expires_at").toDouble();
  EXPECT_NEAR(expiresAt, before.toMSecsSinceEpoch() / 1000.0 + 1800, 5);
  ASSERT_TRUE(eventually([&] { return bridge.binding().has_value(); }));
  EXPECT_EQ(bridge.binding()->bridgeID, bridgeID);

  // A result that succeeds reaches the caller whole; failures carry the extension's error.
  struct Case {
    const char* name;
    QJsonObject answer;  // without type and request_id
    std::optional<BrowserBridge::Error> error;
  };
  const Case cases[] = {
      {"ok", {{"ok", true}, {"data", "页面文本"}, {"url", "https://a.test/"}}, std::nullopt},
      {"error",
       {{"ok", false}, {"error", QJsonObject{{"code", "no_tab"}, {"message", "没有标签页"}}}},
       BrowserBridge::Error{Kind::remote, "no_tab", "没有标签页"}},
      {"not ok without error", {{"ok", false}}, BrowserBridge::Error{Kind::remote, "unknown", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandOutcome outcome;
    bridge.perform("get", QJsonObject{{"selector", "#main"}}, "sess-a", outcome.completion());
    const QJsonObject cmd = peer.extension.next();
    EXPECT_EQ(cmd.value("type"), "cmd");
    EXPECT_EQ(cmd.value("bridge_id"), bridgeID);
    EXPECT_EQ(cmd.value("action"), "get");
    EXPECT_EQ(cmd.value("params"), QJsonObject({{"selector", "#main"}}));
    const QString requestID = cmd.value("request_id").toString();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(requestID)
                    .hasMatch());
    QJsonObject answer = c.answer;
    answer.insert("type", "result");
    answer.insert("request_id", requestID);
    peer.extension.send(answer);
    ASSERT_TRUE(eventually([&] { return outcome.callCount() == 1; }));
    const BrowserBridge::Result result = *outcome.value();
    if (!c.error) {
      EXPECT_EQ(std::get<QJsonObject>(result), answer);
    } else {
      const auto& error = std::get<BrowserBridge::Error>(result);
      EXPECT_EQ(error.kind, c.error->kind);
      EXPECT_EQ(error.code, c.error->code);
      EXPECT_EQ(error.message, c.error->message);
    }
  }

  // A result in pieces is joined by the host before it reaches the app.
  CommandOutcome chunked;
  bridge.perform("snapshot", {}, "sess-a", chunked.completion());
  const QString requestID = peer.extension.next().value("request_id").toString();
  const QByteArray whole = QJsonDocument(QJsonObject{{"type", "result"},
                                                     {"request_id", requestID},
                                                     {"ok", true},
                                                     {"data", QString(3000, 'x')}})
                               .toJson(QJsonDocument::Compact);
  for (int seq : {2, 0, 1}) {
    peer.extension.send({{"type", "result_chunk"},
                         {"request_id", requestID},
                         {"seq", seq},
                         {"total", 3},
                         {"payload", QString::fromUtf8(whole.mid(seq * 1100, 1100))}});
  }
  ASSERT_TRUE(eventually([&] { return chunked.callCount() == 1; }));
  EXPECT_EQ(std::get<QJsonObject>(*chunked.value()).value("data").toString().size(), 3000);

  // Another session's agent cannot use this binding; nothing is sent for it.
  CommandOutcome other;
  bridge.perform("get", {}, "sess-b", other.completion());
  ASSERT_EQ(other.callCount(), 1);
  EXPECT_EQ(std::get<BrowserBridge::Error>(*other.value()).kind, Kind::notBound);

  // Unbinding tells the extension and fails the command still waiting.
  CommandOutcome waiting;
  bridge.perform("click", {}, "sess-a", waiting.completion());
  EXPECT_EQ(peer.extension.next().value("type"), "cmd");
  bridge.unbind("user");
  EXPECT_EQ(peer.extension.next(),
            (QJsonObject{{"type", "unbind"}, {"bridge_id", bridgeID}, {"reason", "user"}}));
  ASSERT_TRUE(eventually([&] { return waiting.callCount() == 1; }));
  EXPECT_EQ(std::get<BrowserBridge::Error>(*waiting.value()).kind, Kind::notBound);
  EXPECT_TRUE(eventually([&] { return !bridge.binding().has_value(); }));
}

TEST(BrowserBridgeService, CommandsFailAtOnceWithoutPeerOrBindingOrWhenTooLarge) {
  BridgeRig rig;
  listening(rig);
  BrowserBridgeService& bridge = rig.service();
  bridge.bind("sess-a", "Velto 会话", 1800);
  CommandOutcome offline;
  bridge.perform("get", {}, "sess-a", offline.completion());
  ASSERT_EQ(offline.callCount(), 1);
  EXPECT_EQ(std::get<BrowserBridge::Error>(*offline.value()).kind, Kind::notConnected);

  Connected peer(rig);
  ASSERT_TRUE(peer.started);
  bridge.unbind("user");
  EXPECT_EQ(peer.extension.next().value("reason"), "user");
  CommandOutcome unbound;
  bridge.perform("get", {}, "sess-a", unbound.completion());
  EXPECT_EQ(std::get<BrowserBridge::Error>(*unbound.value()).kind, Kind::notBound);

  // A command the browser could not take from its host is refused before it is sent.
  bridge.bind("sess-a", "Velto 会话", 1800);
  const QString bridgeID = peer.extension.next().value("bridge_id").toString();
  CommandOutcome huge;
  bridge.perform("fill", QJsonObject{{"text", QString(BrowserBridgeService::maxCommandBytes, 'a')}},
                 "sess-a", huge.completion());
  ASSERT_EQ(huge.callCount(), 1);
  const BrowserBridge::Error error = std::get<BrowserBridge::Error>(*huge.value());
  EXPECT_EQ(error.kind, Kind::remote);
  EXPECT_EQ(error.code, "payload_too_large");
  EXPECT_EQ(error.message, "命令太大，浏览器收不下");
  // The next frame the extension sees is the next command, not the refused one.
  CommandOutcome small;
  bridge.perform("fill", QJsonObject{{"text", "hi"}}, "sess-a", small.completion());
  EXPECT_EQ(peer.extension.next().value("params"), QJsonObject({{"text", "hi"}}));

  // An expired binding refuses too, and ends by itself with "expired".
  bridge.bind("sess-a", "Velto 会话", 0.2);
  const QString shortLived = peer.extension.next().value("bridge_id").toString();
  EXPECT_EQ(peer.extension.next(),
            (QJsonObject{{"type", "unbind"}, {"bridge_id", shortLived}, {"reason", "expired"}}));
  CommandOutcome expired;
  bridge.perform("get", {}, "sess-a", expired.completion());
  EXPECT_EQ(std::get<BrowserBridge::Error>(*expired.value()).kind, Kind::notBound);
  EXPECT_TRUE(eventually([&] { return !bridge.binding().has_value(); }));
  (void)bridgeID;
}

TEST(BrowserBridgeService, ACommandWithoutResultTimesOutAndALateResultIsIgnored) {
  BridgeRig rig(300ms);
  listening(rig);
  Connected peer(rig);
  ASSERT_TRUE(peer.started);
  rig.service().bind("sess-a", "Velto 会话", 1800);
  peer.extension.next();
  CommandOutcome outcome;
  rig.service().perform("get", {}, "sess-a", outcome.completion());
  const QString requestID = peer.extension.next().value("request_id").toString();
  ASSERT_TRUE(eventually([&] { return outcome.callCount() == 1; }));
  const BrowserBridge::Error error = std::get<BrowserBridge::Error>(*outcome.value());
  EXPECT_EQ(error.kind, Kind::remote);
  EXPECT_EQ(error.code, "bridge_timeout");
  EXPECT_EQ(error.message, "浏览器 45 秒内没有返回结果");

  peer.extension.send({{"type", "result"}, {"request_id", requestID}, {"ok", true}});
  // A later handshake's answer shows the late result was read (and dropped) before it.
  peer.extension.send(hello(1));
  EXPECT_EQ(peer.extension.next().value("type"), "hello_ack");
  EXPECT_EQ(outcome.callCount(), 1);
}

TEST(BrowserBridgeService, TheExtensionGoingAwayEndsTheBindingAndTheWaitingCommands) {
  BridgeRig rig;
  listening(rig);
  BrowserBridgeService& bridge = rig.service();
  auto peer = std::make_unique<Connected>(rig);
  ASSERT_TRUE(peer->started);
  ASSERT_TRUE(eventually([&] { return !bridge.effectiveActions().isEmpty(); }));
  bridge.bind("sess-a", "Velto 会话", 1800);
  peer->extension.next();
  CommandOutcome waiting;
  bridge.perform("get", {}, "sess-a", waiting.completion());
  peer->extension.next();

  peer->extension.host().closeExtensionInput();
  ASSERT_TRUE(peer->extension.host().waitForExit());
  ASSERT_TRUE(eventually([&] { return !bridge.extensionConnected(); }));
  EXPECT_TRUE(eventually([&] { return !bridge.binding().has_value(); }));
  EXPECT_TRUE(bridge.effectiveActions().isEmpty());
  ASSERT_TRUE(eventually([&] { return waiting.callCount() == 1; }));
  const Kind kind = std::get<BrowserBridge::Error>(*waiting.value()).kind;
  EXPECT_TRUE(kind == Kind::notBound || kind == Kind::notConnected);
}

TEST(BrowserBridgeService, ANewPeerReplacesTheOldOneAndKeepsBindingAndWaitingCommands) {
  BridgeRig rig;
  listening(rig);
  BrowserBridgeService& bridge = rig.service();
  Connected first(rig);
  ASSERT_TRUE(first.started);
  bridge.bind("sess-a", "Velto 会话", 1800);
  first.extension.next();
  CommandOutcome waiting;
  bridge.perform("get", {}, "sess-a", waiting.completion());
  const QString requestID = first.extension.next().value("request_id").toString();

  FakeExtension second(bridge.socketPath());
  // The first host's socket is shut down by the app; it ends.
  const auto exit = first.extension.host().waitForExit();
  ASSERT_TRUE(exit);
  EXPECT_NE(first.extension.host().errorOutput().find("app 侧连接结束"), std::string::npos);
  // The old connection's reader has ended, and what it left for the main thread has run.
  ASSERT_TRUE(eventually([&] { return threadsNamed("bridge.read") == 1; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(bridge.extensionConnected());
  EXPECT_TRUE(bridge.binding().has_value());
  EXPECT_EQ(waiting.callCount(), 0);

  second.send({{"type", "result"}, {"request_id", requestID}, {"ok", true}, {"data", 7}});
  ASSERT_TRUE(eventually([&] { return waiting.callCount() == 1; }));
  EXPECT_EQ(std::get<QJsonObject>(*waiting.value()).value("data"), 7);
}

TEST(BrowserBridgeService, TakeoverOutcomesAndTheHint) {
  BridgeRig rig;
  listening(rig);
  BrowserBridgeService& bridge = rig.service();
  using Outcome = BrowserBridgeService::TakeoverOutcome;
  EXPECT_EQ(bridge.requestTakeover("sess-a", "模型显式请求"), Outcome::extensionNotConnected);

  Connected peer(rig);
  ASSERT_TRUE(peer.started);
  EXPECT_EQ(bridge.requestTakeover(QString(), "模型显式请求"), Outcome::noSession);
  EXPECT_EQ(bridge.requestTakeover(std::nullopt, "模型显式请求"), Outcome::noSession);
  EXPECT_EQ(bridge.requestTakeover("sess-a1234567", "模型显式请求"), Outcome::surfaced);
  ASSERT_TRUE(
      eventually([&] { return bridge.takeoverHintSessionID() == QString("sess-a1234567"); }));
  EXPECT_TRUE(rig.logged("浮出接管入口 sid=sess-a12 因为=模型显式请求"));
  EXPECT_EQ(BrowserBridgeService::takeoverOutcomeName(Outcome::surfaced), "surfaced");

  // Binding ends the hint.
  bridge.bind("sess-a1234567", "Velto 会话", 1800);
  ASSERT_TRUE(eventually([&] { return !bridge.takeoverHintSessionID().has_value(); }));
  EXPECT_EQ(bridge.requestTakeover("sess-a1234567", "r"), Outcome::alreadyBoundHere);
  EXPECT_EQ(bridge.requestTakeover("sess-b", "r"), Outcome::boundElsewhere);

  bridge.unbind("user");
  struct Case {
    QString app;
    bool surfaces;
  };
  for (const Case& c :
       {Case{"Google Chrome", true}, Case{"Microsoft Edge", true}, Case{"夸克浏览器", true},
        Case{"Archive Utility", true}, Case{"Finder", false}}) {
    SCOPED_TRACE(c.app.toStdString());
    bridge.clearTakeoverHint();
    QCoreApplication::processEvents();
    bridge.noteModelOpenedBrowser(c.app, QStringLiteral("sess-c"));
    QCoreApplication::processEvents();  // the hint is set from the main thread's queue
    EXPECT_EQ(bridge.takeoverHintSessionID().has_value(), c.surfaces);
  }
}

TEST(BrowserBridgeService, RequestHeadersFollowThePeerAndTheSessionsBinding) {
  BridgeRig rig;
  listening(rig);
  BrowserBridgeService& bridge = rig.service();
  using Headers = QList<std::pair<QByteArray, QByteArray>>;
  EXPECT_EQ(bridge.sessionBrowserHeaders("sess-a"),
            (Headers{{"X-Session-Browser-Ready", "0"}, {"X-Session-Browser-Hintable", "1"}}));
  Connected peer(rig);
  ASSERT_TRUE(peer.started);
  bridge.bind("sess-a", "Velto 会话", 1800);
  const QByteArray id = peer.extension.next().value("bridge_id").toString().toUtf8();
  EXPECT_EQ(bridge.sessionBrowserHeaders("sess-a"), (Headers{{"X-Session-Browser-Ready", "1"},
                                                             {"X-Session-Browser-Hintable", "1"},
                                                             {"X-Session-Browser", id}}));
  EXPECT_EQ(bridge.sessionBrowserHeaders("sess-b").size(), 2);
  EXPECT_EQ(bridge.sessionBrowserHeaders(std::nullopt).size(), 2);
}

TEST(BrowserBridgeService, TheSocketIsPrivateReplacesAStaleFileAndKeepsThePathRule) {
  BridgeRig rig;
  const QString path = rig.service().socketPath();
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile stale(path);
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  rig.service().start();
  ASSERT_FALSE(rig.service().lastError().has_value());
  struct stat status {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  // 103 bytes bind; 104 do not.
  for (const int length : {103, 104}) {
    SCOPED_TRACE(length);
    BridgeRig other;
    const QString prefix = other.folder() + QStringLiteral("/s/");
    other.options().socketPath = prefix + QString(length - prefix.size(), 'p');
    other.service().start();
    QCoreApplication::processEvents();
    if (length == 103) {
      EXPECT_FALSE(other.service().lastError().has_value());
    } else {
      EXPECT_EQ(other.service().lastError(),
                "浏览器桥启动失败：socket 路径过长：" + other.options().socketPath);
    }
  }
}

TEST(BrowserBridgeService, FramesOutOfRangeEndTheConnectionAndNonObjectsAreDropped) {
  BridgeRig rig;
  listening(rig);
  BrowserBridgeService& bridge = rig.service();

  // A raw peer: the host would already drop what is not an object, the app must as well.
  const int fd = rawConnect(bridge.socketPath());
  ASSERT_GE(fd, 0);
  for (const std::string body : {"[1,2]", "not json"}) {
    const std::string bytes = frame(body);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  const std::string good = frame(R"({"type":"hello","protocol":1})");
  ::send(fd, good.data(), good.size(), MSG_NOSIGNAL);
  char header[4];
  EXPECT_EQ(::recv(fd, header, sizeof header, MSG_WAITALL), 4);
  ::close(fd);

  for (const std::uint32_t length : {0u, 64u * 1024 * 1024 + 1}) {
    SCOPED_TRACE(length);
    const int peer = rawConnect(bridge.socketPath());
    ASSERT_TRUE(eventually([&] { return bridge.extensionConnected(); }));
    const std::string field = lengthField(length);
    ::send(peer, field.data(), field.size(), MSG_NOSIGNAL);
    char byte;
    EXPECT_EQ(::recv(peer, &byte, 1, 0), 0);  // the app closed its end
    ::close(peer);
    ASSERT_TRUE(eventually([&] { return !bridge.extensionConnected(); }));
  }
}

TEST(BrowserBridgeService, APeerOfAnotherUserIsClosedAtOnce) {
  BridgeRig rig;
  rig.options().peerUid = [](int) -> std::optional<uid_t> { return ::geteuid() + 1; };
  listening(rig);
  const int fd = rawConnect(rig.service().socketPath());
  ASSERT_GE(fd, 0);
  char byte;
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
  ::close(fd);
  ASSERT_TRUE(eventually([&] {
    return rig.logged(QStringLiteral("✗ 拒绝了别的用户的连接 uid=") +
                      QString::number(::geteuid() + 1));
  }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(rig.service().extensionConnected());
}

TEST(BrowserBridgeService, AHostThisProcessStartedIsClosedAtOnceABrowsersIsServed) {
  BridgeRig rig;
  listening(rig);
  // Started below the app, as a shell command in its sandbox would start one.
  FakeExtension sandboxed(rig.service().socketPath(), HostHarness::Parent::harness);
  const auto exit = sandboxed.host().waitForExit();
  ASSERT_TRUE(exit);
  EXPECT_NE(sandboxed.host().errorOutput().find("app 侧连接结束"), std::string::npos);
  EXPECT_TRUE(rig.logged(QStringLiteral("✗ 拒绝了本进程启动的程序（如沙箱里的命令）的连接 pid=") +
                         QString::number(sandboxed.host().pid())))
      << rig.logLines().join('\n').toStdString();
  QCoreApplication::processEvents();
  EXPECT_FALSE(rig.service().extensionConnected());

  // The browser's host, nobody's child here, is served.
  Connected browser(rig);
  ASSERT_TRUE(browser.started);
  EXPECT_EQ(browser.ack.value("type"), "hello_ack");
}

TEST(BrowserBridgeService, ADeletedSocketListensAgainAtTheNextHealthProbe) {
  BridgeRig rig(45s, 100ms);
  listening(rig);
  BrowserBridgeService& bridge = rig.service();
  ASSERT_TRUE(QFile::remove(bridge.socketPath()));
  ASSERT_TRUE(eventually([&] { return QFileInfo::exists(bridge.socketPath()); }));
  EXPECT_TRUE(
      rig.logged(QStringLiteral("⚠️ socket 文件不见了 —— fd 还开着、accept "
                                "还在跑，但任何新连接都到不了。重建监听。")));
  Connected peer(rig);
  EXPECT_TRUE(peer.started);
  EXPECT_EQ(peer.ack.value("type"), "hello_ack");

  // A socket file of someone else's is left alone, and said so at every probe.
  ASSERT_TRUE(QFile::remove(bridge.socketPath()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray bytes = QFile::encodeName(bridge.socketPath());
  std::memcpy(address.sun_path, bytes.constData(), bytes.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const QString takenOver =
      QStringLiteral("socket 状态=takenOver，不自愈（见 ensureListening 注释）");
  EXPECT_TRUE(eventually([&] { return rig.logLines().count(takenOver) >= 2; }));
  ::close(fd);
}

TEST(BrowserBridgeService, AStartThatFailsAtTheManifestsOpensNoSocket) {
  BridgeRig rig(45s, 100ms);
  rig.options().hostProgram = rig.folder() + QStringLiteral("/missing-host");
  rig.service().start();
  ASSERT_TRUE(eventually([&] { return rig.service().lastError().has_value(); }));
  EXPECT_EQ(*rig.service().lastError(), "浏览器桥启动失败：App bundle 里找不到 velto-bridge-host");
  EXPECT_FALSE(QFileInfo::exists(rig.service().socketPath()));
  EXPECT_TRUE(eventually([&] {
    return rig.logged(
        QStringLiteral("socket 状态=neverStarted，不自愈（见 ensureListening 注释）"));
  }));
}

TEST(BrowserBridgeService, StatesAndOutcomesAreLoggedByTheirNames) {
  using Service = BrowserBridgeService;
  using State = Service::SocketState;
  using Outcome = Service::TakeoverOutcome;
  const std::pair<QString, const char*> cases[] = {
      {Service::socketStateName(State::listening), "listening"},
      {Service::socketStateName(State::neverStarted), "neverStarted"},
      {Service::socketStateName(State::fileMissing), "fileMissing"},
      {Service::socketStateName(State::takenOver), "takenOver"},
      {Service::socketStateName(State::pathChanged), "pathChanged"},
      {Service::socketStateName(State(99)), ""},
      {Service::takeoverOutcomeName(Outcome::surfaced), "surfaced"},
      {Service::takeoverOutcomeName(Outcome::noSession), "noSession"},
      {Service::takeoverOutcomeName(Outcome::extensionNotConnected), "extensionNotConnected"},
      {Service::takeoverOutcomeName(Outcome::alreadyBoundHere), "alreadyBoundHere"},
      {Service::takeoverOutcomeName(Outcome::boundElsewhere), "boundElsewhere"}};
  for (const auto& [logged, name] : cases) EXPECT_EQ(logged, name);
}
