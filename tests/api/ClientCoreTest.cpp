#include "ClientTestBed.h"

#include "api/APIError.h"
#include "api/Tenant.h"
#include "platform/BuildInfo.h"
#include "platform/DeploymentSettings.h"
#include "platform/ReplySizeCap.h"
#include "support/AwaitCompletion.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using Headers = ServerlessAPIClient::Headers;

class ClientCore : public ClientTestBed {};

// The headers that every request carries, signed in or not.
Headers alwaysPresent(const Headers& headers) {
  Headers expected{
      {"X-Client-Platform", "mac"},
      {"X-Client-Param-Controls", "enum,text,multi,number,datetime,time,enum_dynamic,file"},
      {"X-Client-Design-Caps", "product_detail_page"},
      {"X-Request-Id", headers.value("X-Request-Id")}};
  if (!BuildInfo::buildNumber().isEmpty())
    expected.insert("X-Client-Build", BuildInfo::buildNumber().toUtf8());
  return expected;
}

TEST_F(ClientCore, HeaderSetFollowsTheIdentity) {
  struct Case {
    const char* name;
    std::optional<QString> token;
    std::optional<QString> deviceId;
    std::optional<QString> tenant;
    Headers identityHeaders;
  };
  const QList<Case> cases = {
      {"signed out", std::nullopt, std::nullopt, std::nullopt, {}},
      {"signed in",
       QStringLiteral("tok-1"),
       QStringLiteral("device-1"),
       QStringLiteral("acme"),
       {{"Authorization", "Bearer tok-1"},
        {"X-Device-Token", "tok-1"},
        {"X-Device-ID", "device-1"},
        {"User-Tenant-Code", "acme"}}},
      {"empty token",
       QString(""),
       std::nullopt,
       std::nullopt,
       {{"Authorization", "Bearer "}, {"X-Device-Token", ""}}},
      {"empty tenant",
       std::nullopt,
       QStringLiteral("device-1"),
       QString(""),
       {{"X-Device-ID", "device-1"}}},
  };
  for (const Case& c : cases) {
    client->setCachedToken(c.token);
    config->setDeviceId(c.deviceId);
    config->setTenantCode(c.tenant);
    const Headers headers = client->commonHeaders();
    Headers expected = alwaysPresent(headers);
    expected.insert(c.identityHeaders);
    EXPECT_EQ(headers, expected) << c.name;
  }
}

TEST_F(ClientCore, EachHeaderSetHasItsOwnRequestId) {
  signIn(QStringLiteral("tok-1"), QStringLiteral("union-1"), QStringLiteral("acme"));
  Headers first = client->commonHeaders();
  Headers second = client->commonHeaders();
  const QRegularExpression uuid(
      QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
  EXPECT_TRUE(uuid.match(QString::fromLatin1(first.value("X-Request-Id"))).hasMatch());
  EXPECT_NE(first.take("X-Request-Id"), second.take("X-Request-Id"));
  EXPECT_EQ(first, second);
}

TEST_F(ClientCore, ApplyingReplacesHeadersOfTheSameName) {
  QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1/")));
  request.setRawHeader("X-Request-Id", "mine");
  request.setRawHeader("X-Other", "kept");
  client->applyCommonHeaders(request);
  EXPECT_NE(request.rawHeader("X-Request-Id"), "mine");
  EXPECT_EQ(request.rawHeader("X-Request-Id").size(), 36);
  EXPECT_EQ(request.rawHeader("X-Other"), "kept");
  EXPECT_EQ(request.rawHeader("X-Client-Platform"), "mac");

  // An empty token is a value: the headers go with it, empty.
  client->setCachedToken(QString(""));
  client->applyCommonHeaders(request);
  EXPECT_EQ(request.rawHeader("Authorization"), "Bearer ");
  EXPECT_TRUE(request.hasRawHeader("X-Device-Token"));
  EXPECT_EQ(request.rawHeader("X-Device-Token"), "");
}

TEST_F(ClientCore, ActionPostCarriesTheCommonHeadersAndACompactBody) {
  signIn(QStringLiteral("tok-1"), QStringLiteral("union-1"), QStringLiteral("acme"));
  fake.onAction(QStringLiteral("reminder_toggle"), FakeReply::envelope(QJsonObject{{"ok", true}}));
  post(QStringLiteral("reminder_toggle"), {{"reminder_id", 7}, {"is_active", false}});
  ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
  EXPECT_EQ(results[0].second, (QJsonObject{{"ok", true}}));

  const RecordedRequest request = fake.requestsFor(QStringLiteral("reminder_toggle")).value(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, QStringLiteral("/"));
  EXPECT_EQ(request.body, R"({"is_active":false,"reminder_id":7})");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  const Headers expected = client->commonHeaders();
  for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
    if (it.key() != "X-Request-Id") {
      EXPECT_EQ(request.header(it.key()), it.value()) << it.key().constData();
    }
  }
  EXPECT_EQ(request.header("X-Request-Id").size(), 36);
}

TEST_F(ClientCore, EnvelopeRuleDecidesTheActionPostResult) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::optional<QJsonObject> expected;
  };
  const QList<Case> cases = {
      {"code 0 with data",
       FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{{"a", 1}}}}),
       QJsonObject{{"a", 1}}},
      {"code 0 without data", FakeReply::json(QJsonObject{{"code", 0}}), QJsonObject()},
      {"data an array", FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonArray{1, 2}}}),
       QJsonObject()},
      {"code 0 as text",
       FakeReply::json(QJsonObject{{"code", "0"}, {"data", QJsonObject{{"a", 1}}}}), std::nullopt},
      {"code 0.5", FakeReply::json(QJsonObject{{"code", 0.5}}), std::nullopt},
      {"failing code", FakeReply::failure(40001, QStringLiteral("失败")), std::nullopt},
      {"no code", FakeReply::json(QJsonObject{{"data", QJsonObject()}}), std::nullopt},
      {"not JSON", FakeReply::raw(200, "<html>"), std::nullopt},
      {"an array", FakeReply::json(QJsonArray{0}), std::nullopt},
      {"no body", FakeReply::raw(200, {}), std::nullopt},
      // The HTTP status is not consulted, only the envelope.
      {"status 500 with success envelope",
       FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{{"b", 2}}}}, 500),
       QJsonObject{{"b", 2}}},
  };
  for (qsizetype i = 0; i < cases.size(); ++i) {
    const QString action = QStringLiteral("envelope_%1").arg(i);
    fake.onAction(action, cases[i].reply);
    post(action);
  }
  ASSERT_TRUE(waitUntil([&] { return results.size() == cases.size(); }));
  for (qsizetype i = 0; i < cases.size(); ++i) {
    const QString action = QStringLiteral("envelope_%1").arg(i);
    const auto result = std::find_if(results.begin(), results.end(),
                                     [&](const auto& r) { return r.first == action; });
    ASSERT_NE(result, results.end());
    EXPECT_EQ(result->second, cases[i].expected) << cases[i].name;
  }
}

TEST_F(ClientCore, ActionPostGivesNoneWhenTheServiceIsUnreachable) {
  fake.stop();
  post(QStringLiteral("reminder_delete"), {{"reminder_id", 1}});
  ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
  EXPECT_EQ(results[0].second, std::nullopt);
}

TEST_F(ClientCore, ActionPostWithoutAUsableBaseURLCompletesAtOnce) {
  for (const QString& base :
       {QString(), QStringLiteral("not a url"), QStringLiteral("ftp://host")}) {
    ConfigManager unusable(keychain, *settings, *diagnostics, DeploymentSettings::pointingAt(base));
    ServerlessAPIClient other(unusable, keychain, *settings, *diagnostics, clock);
    EXPECT_EQ(completionAtOnce<std::optional<QJsonObject>>(
                  [&](auto done) { other.postAction(QStringLiteral("x"), {}, done); }),
              std::make_optional(std::optional<QJsonObject>()))
        << base.toStdString();
  }
  EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(ClientCore, IdsArePercentEncodedInPathsAndQueries) {
  const QString base = fake.baseURL();
  const QString awkward = QStringLiteral("a b+c/&d=e#f?g%h.é");
  struct Case {
    const char* name;
    std::optional<QUrl> url;
    QString expected;
  };
  const QList<Case> cases = {
      {"action", client->actionURL(QStringLiteral("task_result")), base + "?action=task_result"},
      {"action with task id",
       client->actionURL(QStringLiteral("task_result"), {{"task_id", awkward}}),
       base + "?action=task_result&task_id=a%20b%2Bc%2F%26d%3De%23f%3Fg%25h.%C3%A9"},
      {"native service", client->nativeServiceURL(), base + "/?action=native_service"},
      {"rest with query",
       client->restURL(QStringLiteral("/client/feature-config"),
                       {{"tenant_id", "t&1"}, {"union_id", "u+1"}}),
       base + "/client/feature-config?tenant_id=t%261&union_id=u%2B1"},
      {"id in the path",
       client->restURLForId(QStringLiteral("/api/native/ppt/outline/"), QStringLiteral("../x/y?z")),
       base + "/api/native/ppt/outline/..%2Fx%2Fy%3Fz"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.url) << c.name;
    EXPECT_EQ(c.url->toString(QUrl::FullyEncoded), c.expected) << c.name;
  }
  for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")})
    EXPECT_FALSE(client->restURLForId(QStringLiteral("/api/native/ppt/outline/"), id))
        << id.toStdString();
}

TEST_F(ClientCore, AnEncodedIdReachesTheServiceAsSent) {
  const QString id = QStringLiteral("a b+c&d=é");
  fake.on("GET", QStringLiteral("/api/native/generate_image/status/*"), FakeReply::envelope());
  const std::optional<QUrl> url = client->restURLForId(
      QStringLiteral("/api/native/generate_image/status/"), id, {{"session_id", id}});
  ASSERT_TRUE(url);
  ASSERT_TRUE(awaitCompletion<ServerlessAPIClient::Response>([&](auto done) {
    ServiceRequest::get(client->session(), client->requestWithCommonHeaders(*url), 5s, done);
  }));
  const RecordedRequest request = fake.requests().value(0);
  EXPECT_EQ(request.path, QStringLiteral("/api/native/generate_image/status/") + id);
  EXPECT_EQ(request.query.queryItemValue(QStringLiteral("session_id"), QUrl::FullyDecoded), id);
}

// A listening socket of its own, read without the event loop.
class RawListener {
 public:
  RawListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      ADD_FAILURE() << "no listening socket";
    port_ = ntohs(address.sin_port);
  }
  ~RawListener() {
    if (peer_ >= 0) ::close(peer_);
    ::close(fd_);
  }
  quint16 port() const { return port_; }
  // Whether a client connects within `timeout`.
  bool accepted(std::chrono::milliseconds timeout) {
    pollfd listening{fd_, POLLIN, 0};
    if (::poll(&listening, 1, int(timeout.count())) != 1) return false;
    peer_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return peer_ >= 0;
  }
  // What the connected client has sent so far.
  QByteArray received() const {
    QByteArray bytes;
    char buffer[512];
    for (ssize_t count = 0; peer_ >= 0 && (count = ::read(peer_, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, count);
    return bytes;
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  quint16 port_ = 0;
};

TEST_F(ClientCore, ARequestWithABodyStartsBeforeTheCallerReturnsToTheEventLoop) {
  // Qt starts a request with a body on the event loop's next turn; what the caller does next (a
  // sign-in builds its working layout) must not hold it back. Its connection opens while this
  // thread is still busy; the body and the reply follow on later turns.
  RawListener service;
  QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/early").arg(service.port())));
  Completion<ServerlessAPIClient::Response> response;
  ServiceRequest::postJSON(client->session(), request, {{"a", 1}}, 2s, response.receiver());
  ASSERT_TRUE(service.accepted(5s));
  EXPECT_FALSE(response.arrived());
  QByteArray sent;
  EXPECT_TRUE(waitUntil([&] { return (sent += service.received()).contains("{\"a\":1}"); }));
  EXPECT_TRUE(sent.startsWith("POST /early HTTP/1.1\r\n"));
  EXPECT_TRUE(response.wait());
}

TEST_F(ClientCore, SenderReportsStatusBodyAndTransportFailure) {
  struct Case {
    const char* name;
    FakeReply reply;
    int status;
    QByteArray body;
    bool transportFailure;
    // The answered cases have all the time a loaded machine needs; the reply that is too slow
    // never comes before the test ends.
    std::chrono::milliseconds deadline = 30s;
  };
  const QList<Case> cases = {
      {"ok", FakeReply::raw(200, "fine"), 200, "fine", false},
      {"not found", FakeReply::raw(404, "missing"), 404, "missing", false},
      {"unauthorized", FakeReply::unauthorized(), 401, R"({"code":401,"msg":"unauthorized"})",
       false},
      {"too slow", FakeReply::raw(200, "late").withDelay(1h), 0, {}, true, 300ms},
  };
  QList<Completion<ServerlessAPIClient::Response>> responses(cases.size());
  for (qsizetype i = 0; i < cases.size(); ++i) {
    const QString path = QStringLiteral("/client/case%1").arg(i);
    fake.on("GET", path, cases[i].reply);
    ServiceRequest::get(client->postSession(),
                        client->requestWithCommonHeaders(*client->restURL(path)),
                        cases[i].deadline, responses[i].receiver());
  }
  ASSERT_TRUE(waitUntil(
      [&] {
        return std::all_of(responses.begin(), responses.end(),
                           [](const auto& r) { return r.arrived(); });
      },
      40s));
  for (qsizetype i = 0; i < cases.size(); ++i) {
    const auto& response = responses[i].value();
    EXPECT_EQ(response->status, cases[i].status) << cases[i].name;
    EXPECT_EQ(response->body, cases[i].body) << cases[i].name;
    EXPECT_EQ(response->transportError.has_value(), cases[i].transportFailure) << cases[i].name;
  }
}

TEST_F(ClientCore, TheDeviceTokenFollowsNoRedirectToAnotherOrigin) {
  FakeService elsewhere;
  ASSERT_TRUE(elsewhere.start());
  elsewhere.on("GET", "/landing", FakeReply::envelope(QJsonObject{{"outline", "elsewhere"}}));
  elsewhere.on("POST", "/landing", FakeReply::envelope(QJsonArray{}));
  const QByteArray away = (elsewhere.baseURL() + "/landing").toUtf8();
  signIn(QStringLiteral("secret-device-token"), QStringLiteral("union-1"), QStringLiteral("acme"));
  fake.on("GET", "/api/native/ppt/outline/o1",
          FakeReply::raw(302, "").withHeader("Location", away));
  fake.onAction(QStringLiteral("tenant_list"),
                FakeReply::raw(307, "").withHeader("Location", away));

  const auto outline = awaitCompletion<std::optional<QString>>(
      [&](auto done) { client->fetchPPTOutline(QStringLiteral("o1"), done); });
  const auto tenants =
      awaitCompletion<QList<Tenant>>([&](auto done) { client->fetchTenantList(done); });
  ASSERT_TRUE(outline && tenants);
  EXPECT_EQ(*outline, std::nullopt);
  EXPECT_TRUE(elsewhere.requests().isEmpty());

  // Within the service's own origin a redirect is followed as before, token and all.
  fake.on("GET", "/api/native/ppt/outline/o2",
          FakeReply::raw(302, "").withHeader("Location", (fake.baseURL() + "/moved").toUtf8()));
  fake.on("GET", "/moved", FakeReply::envelope(QJsonObject{{"outline", "here"}}));
  EXPECT_EQ(awaitCompletion<std::optional<QString>>(
                [&](auto done) { client->fetchPPTOutline(QStringLiteral("o2"), done); }),
            std::optional<QString>(QStringLiteral("here")));
  EXPECT_EQ(fake.requests().last().header("X-Device-Token"), "secret-device-token");
}

TEST_F(ClientCore, ABodyPastTheSizeCapIsCutOff) {
  constexpr qint64 cap = ReplySizeCap::defaultMaxBytes;
  const QByteArray megabyte(1024 * 1024, 'x');
  struct Case {
    const char* name;
    FakeReply reply;
    bool cutOff;
  };
  const QList<Case> cases = {
      {"exactly at the cap", FakeReply::raw(200, QByteArray(cap, 'x')), false},
      {"announced past the cap", FakeReply::raw(200, QByteArray(cap + 1, 'x')), true},
      {"streamed past the cap without a length",
       FakeReply::stream(QList<QByteArray>(cap / megabyte.size() + 1, megabyte), "text/plain"),
       true},
  };
  for (const Case& c : cases) {
    fake.on("GET", "/client/large", c.reply);
    const auto response = awaitCompletion<ServerlessAPIClient::Response>([&](auto done) {
      ServiceRequest::get(client->session(),
                          client->requestWithCommonHeaders(*client->restURL("/client/large")), 10s,
                          done);
    });
    ASSERT_TRUE(response) << c.name;
    if (c.cutOff) {
      EXPECT_EQ(response->transportError, QStringLiteral("响应超过 %1 字节上限").arg(cap))
          << c.name;
      EXPECT_TRUE(response->body.isEmpty()) << c.name;
    } else {
      EXPECT_EQ(response->transportError, std::nullopt) << c.name;
      EXPECT_EQ(response->body.size(), cap) << c.name;
    }
  }
}

TEST_F(ClientCore, EnvelopeRuleOnBodies) {
  EXPECT_TRUE(ServiceRequest::successEnvelope(R"({"code":0})"));
  for (const QByteArray& body :
       {QByteArray(R"({"code":"0"})"), QByteArray(R"({"code":1})"), QByteArray(R"({"code":null})"),
        QByteArray("[0]"), QByteArray(""), QByteArray("{")})
    EXPECT_FALSE(ServiceRequest::successEnvelope(body)) << body.constData();
}

TEST(ServiceRequest, DataListIsEveryObjectOfASuccessfulEnvelope) {
  const QJsonObject a{{"id", 1}};
  const QJsonObject b{{"id", 2}};
  struct Case {
    QByteArray body;
    std::optional<QList<QJsonObject>> expected;
  };
  const QList<Case> cases = {
      {R"({"code":0,"data":[{"id":1},{"id":2}]})", QList<QJsonObject>{a, b}},
      {R"({"code":0,"data":[]})", QList<QJsonObject>{}},
      {R"({"code":0,"data":[{"id":1},2]})", std::nullopt},
      {R"({"code":0,"data":{"id":1}})", std::nullopt},
      {R"({"code":0})", std::nullopt},
      {R"({"code":1,"data":[{"id":1}]})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ServiceRequest::successDataList(c.body), c.expected) << c.body.constData();
}

TEST(APIError, DescriptionsAreTheServiceClientTexts) {
  EXPECT_EQ(APIError::serverError(QStringLiteral("余额不足")).description(),
            QStringLiteral("Server error: 余额不足"));
  EXPECT_EQ(APIError::noData().description(), QStringLiteral("No data received"));
  EXPECT_EQ(APIError::notConfigured().description(),
            QStringLiteral("Client not configured (missing device_id or token)"));
  EXPECT_EQ(APIError::invalidResponse().description(), QStringLiteral("Invalid response format"));
  EXPECT_EQ(APIError::transportFailureText(QStringLiteral("Connection refused")),
            QStringLiteral("网络错误：Connection refused"));
  EXPECT_NE(APIError::serverError(QStringLiteral("a")), APIError::serverError(QStringLiteral("b")));
}

}  // namespace
