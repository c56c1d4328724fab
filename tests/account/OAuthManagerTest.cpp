// The Feishu authorisation from the lookup to the credentials, against the fake service, with
// the test playing the browser over the loopback interface.
#include "CallbackBrowser.h"

#include "account/OAuthManager.h"
#include "core/LoggedText.h"
#include "platform/MachineIdentity.h"
#include "support/AwaitCompletion.h"
#include "support/ClientRig.h"
#include "support/LogCapture.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using Result = Outcome<OAuthData>;

const QString kOpenPlatform = QStringLiteral("https://open.feishu.test");

bool matches(const QString& pattern, const QString& text) {
  return QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"))
      .match(text)
      .hasMatch();
}

QString base64URL(const QByteArray& bytes) {
  return QString::fromLatin1(
      bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

class FeishuAuthorisation : public ::testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    manager = makeManager(0);
  }

  std::unique_ptr<OAuthManager> makeManager(quint16 port) {
    return std::make_unique<OAuthManager>(
        *client, *client, client->session(), *settings, kOpenPlatform,
        [this](const QUrl& url) { opened.append(url); },
        OAuthManager::Options{port,
                              [this](std::chrono::milliseconds delay, std::function<void()> step) {
                                scheduled.append({delay, std::move(step)});
                              }});
  }

  void scriptAppConfig() {
    fake.onAction(QStringLiteral("feishu_qrcode_start"),
                  FakeReply::envelope(QJsonObject{{"app_id", "cli_a1"}, {"brand", "feishu"}}));
  }

  Completion<Result> start(const QString& tenantCode = QStringLiteral("acme")) {
    Completion<Result> done;
    manager->startAuthorization(tenantCode, done.receiver());
    return done;
  }

  // The query of the `count`-th authorisation page the browser was sent to.
  QUrlQuery waitForPage(qsizetype count = 1) {
    EXPECT_TRUE(waitUntil([&] { return opened.size() >= count; }));
    return QUrlQuery(opened.value(count - 1));
  }

  // The browser coming back to the redirect address of `page` with the raw query values.
  CallbackPage callBack(const QUrlQuery& page, const QByteArray& code, const QByteArray& state) {
    return browser.request(
        page.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded).toUtf8() +
        "?code=" + code + "&state=" + state);
  }

  static QByteArray stateOf(const QUrlQuery& page) {
    return page.queryItemValue(QStringLiteral("state")).toUtf8();
  }

  // Runs a flow up to the exchange, which the fake answers with `reply`; the outcome.
  std::optional<Result> exchangeAnsweredWith(const FakeReply& reply) {
    fake.onAction(QStringLiteral("device_oauth_authorize"), reply);
    const qsizetype pages = opened.size();
    Completion<Result> done = start();
    const QUrlQuery page = waitForPage(pages + 1);
    CallbackBrowser::expectPage(callBack(page, "the-code", stateOf(page)), true);
    EXPECT_TRUE(done.wait());
    return done.value();
  }

  QList<QUrl> opened;
  QList<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
  CallbackBrowser browser;
  std::unique_ptr<OAuthManager> manager;
};

TEST_F(FeishuAuthorisation, RunsFromTheLookupThroughTheBrowserToTheCredentials) {
  scriptAppConfig();
  fake.onAction(QStringLiteral("device_oauth_authorize"),
                FakeReply::envelope(QJsonObject{{"device_id", "dev-9"},
                                                {"device_token", "tok-secret-9"},
                                                {"user_union_id", "on_9"},
                                                {"user_name", "王五"},
                                                {"avatar_url", "https://cdn.test/a.png"},
                                                {"tenant_name", "Acme"}}));
  const LogCapture log(QStringLiteral("OAuth"));
  Completion<Result> done = start();
  EXPECT_TRUE(manager->isAuthorizing());

  // The lookup names the tenant; the page opened is Feishu's, with the proof key and the state.
  const QUrlQuery page = waitForPage();
  EXPECT_EQ(fake.requestsFor(QStringLiteral("feishu_qrcode_start")).value(0).json(),
            QJsonObject({{"tenant_code", "acme"}}));
  const QUrl pageURL = opened.first();
  EXPECT_EQ(pageURL.adjusted(QUrl::RemoveQuery).toString(),
            "https://open.feishu.test/open-apis/authen/v1/authorize");
  QStringList names;
  for (const auto& [name, value] : page.queryItems()) names.append(name);
  EXPECT_EQ(names, QStringList({"app_id", "redirect_uri", "state", "code_challenge",
                                "code_challenge_method", "scope"}));
  const QString redirect = page.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
  const QString challenge = page.queryItemValue(QStringLiteral("code_challenge"));
  EXPECT_EQ(page.queryItemValue(QStringLiteral("app_id")), "cli_a1");
  EXPECT_TRUE(matches(QStringLiteral("http://localhost:[1-9][0-9]*/oauth/callback"), redirect))
      << redirect.toStdString();
  EXPECT_TRUE(matches(QStringLiteral("[0-9A-F]{32}"), QString::fromLatin1(stateOf(page))));
  EXPECT_TRUE(matches(QStringLiteral("[A-Za-z0-9_-]{43}"), challenge));
  EXPECT_EQ(page.queryItemValue(QStringLiteral("code_challenge_method")), "S256");
  EXPECT_EQ(page.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
            "contact:user.base:readonly offline_access");

  // A callback with another state gets the failure page; the flow keeps waiting.
  CallbackBrowser::expectPage(callBack(page, "forged", "0123456789ABCDEF0123456789ABCDEF"), false);
  EXPECT_TRUE(manager->isAuthorizing());
  EXPECT_TRUE(fake.requestsFor(QStringLiteral("device_oauth_authorize")).isEmpty());

  // The right state: the success page, and the code, decoded, goes to the exchange.
  CallbackBrowser::expectPage(callBack(page, "c0de%2B%2F1%3D", stateOf(page)), true);
  ASSERT_TRUE(done.wait());
  ASSERT_TRUE(done.value()->isOk()) << done.value()->error().description.toStdString();
  EXPECT_EQ(done.value()->value(),
            (OAuthData{"dev-9", "tok-secret-9", "on_9", "王五",
                       QStringLiteral("https://cdn.test/a.png"), QStringLiteral("Acme")}));
  EXPECT_EQ(done.calls(), 1);
  EXPECT_FALSE(manager->isAuthorizing());
  EXPECT_EQ(manager->authError(), std::nullopt);

  const QList<RecordedRequest> exchanges =
      fake.requestsFor(QStringLiteral("device_oauth_authorize"));
  ASSERT_EQ(exchanges.size(), 1);
  const RecordedRequest exchange = exchanges.first();
  EXPECT_EQ(exchange.method, "POST");
  EXPECT_EQ(exchange.header("Content-Type"), "application/json");
  for (const QByteArray& name : {QByteArray("Authorization"), QByteArray("X-Device-Token"),
                                 QByteArray("X-Device-ID"), QByteArray("X-Client-Platform")})
    EXPECT_FALSE(exchange.hasHeader(name)) << name.constData();
  // The verifier is the one whose S256 transform the page was given.
  const QString verifier = exchange.json().value("code_verifier").toString();
  EXPECT_TRUE(matches(QStringLiteral("[A-Za-z0-9_-]{43}"), verifier));
  EXPECT_EQ(base64URL(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)),
            challenge);
  const DeviceDescription device = MachineIdentity::deviceDisplayName();
  EXPECT_EQ(
      exchange.json(),
      QJsonObject({{"code", "c0de+/1="},
                   {"code_verifier", verifier},
                   {"redirect_uri", redirect},
                   {"tenant_code", "acme"},
                   {"hardware_fingerprint", MachineIdentity::hardwareFingerprint(
                                                MachineIdentity::systemMachineIdPath, *settings)},
                   {"os_type", "macOS"},
                   {"os_version", device.osVersion},
                   {"machine_name", device.machineName}}));

  // The listener is gone with the flow.
  EXPECT_FALSE(callBack(page, "again", stateOf(page)).answered);
  const QStringList messages = log.messages();
  ASSERT_EQ(messages.size(), 7) << messages.join('\n').toStdString();
  EXPECT_EQ(messages[0], "1/4 启动授权流程，查询企业 acme 对应应用...");
  EXPECT_EQ(messages[1], "2/4 获取到 app_id=cli_a1，构建授权 URL...");
  EXPECT_TRUE(messages[2].startsWith("3/4 获得授权 URL: https://open.feishu.test/"));
  EXPECT_EQ(messages[3], "✓ 浏览器已打开授权页面");
  EXPECT_EQ(messages[4], "4/4 收到授权码，调用 Serverless 授权接口...");
  EXPECT_EQ(messages[5], "发送请求到: " + fake.baseURL() + "?action=device_oauth_authorize");
  EXPECT_EQ(messages[6], "✓ 授权成功: " + LoggedText::typed("王五"))
      << "the account's name is the user's own: only its length and tag";
  const QByteArray logged = LogCapture::rawText();
  for (const QByteArray& secret :
       {QByteArray("tok-secret-9"), QByteArray("c0de"), verifier.toUtf8(), stateOf(page)})
    EXPECT_FALSE(logged.contains(secret)) << secret.constData();
}

TEST_F(FeishuAuthorisation, ReadsTheExchangeReplyIntoTheCredentialsOrTheServicesMessage) {
  scriptAppConfig();
  const QJsonObject complete{{"device_id", "d"}, {"device_token", "t"}, {"user_name", "n"}};
  QJsonObject withoutUserName = complete;
  withoutUserName.remove("user_name");
  struct Case {
    const char* name;
    FakeReply reply;
    std::optional<OAuthData> credentials;
    QString error;
    std::optional<QString> authError;
  };
  const QList<Case> cases = {
      {"only the required members",
       FakeReply::envelope(complete),
       OAuthData{"d", "t", "", "n", std::nullopt, std::nullopt},
       {},
       std::nullopt},
      {"no user name, with a message",
       FakeReply::json(QJsonObject{{"code", 0}, {"msg", "缺少用户"}, {"data", withoutUserName}}),
       std::nullopt, "缺少用户", QStringLiteral("缺少用户")},
      {"no user name, no message",
       FakeReply::json(QJsonObject{{"code", 0}, {"data", withoutUserName}}), std::nullopt,
       "授权失败，请重试", QStringLiteral("授权失败，请重试")},
      {"the code as text",
       FakeReply::json(QJsonObject{{"code", "0"}, {"msg", "m"}, {"data", complete}}), std::nullopt,
       "m", QStringLiteral("m")},
      {"the service refuses", FakeReply::failure(40001, "授权码已失效"), std::nullopt,
       "授权码已失效", QStringLiteral("授权码已失效")},
      {"not a JSON object", FakeReply::raw(200, "[]", "application/json"), std::nullopt,
       "Invalid response from server", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Result> result = exchangeAnsweredWith(c.reply);
    ASSERT_TRUE(result);
    if (c.credentials) {
      ASSERT_TRUE(result->isOk());
      EXPECT_EQ(result->value(), *c.credentials);
    } else {
      ASSERT_FALSE(result->isOk());
      EXPECT_EQ(result->error().description, c.error);
    }
    EXPECT_EQ(manager->authError(), c.authError);
    EXPECT_FALSE(manager->isAuthorizing());
  }
}

TEST_F(FeishuAuthorisation, ABlankTenantCodeFailsAtOnceAndSendsNothing) {
  for (const QString& code : {QString(), QStringLiteral("  "), QStringLiteral("\u3000\t \u3000")}) {
    const std::optional<Result> result =
        completionAtOnce<Result>([&](auto done) { manager->startAuthorization(code, done); });
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->isOk());
    EXPECT_EQ(result->error().description, "请先输入企业代码");
    EXPECT_FALSE(manager->isAuthorizing());
  }
  EXPECT_TRUE(fake.requests().isEmpty());
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(FeishuAuthorisation, AFailedLookupEndsTheFlowWithTheClientsError) {
  fake.onAction(QStringLiteral("feishu_qrcode_start"), FakeReply::failure(1, "租户未接入飞书"));
  Completion<Result> done = start();
  ASSERT_TRUE(done.wait());
  ASSERT_FALSE(done.value()->isOk());
  EXPECT_EQ(done.value()->error().description, "Server error: 租户未接入飞书");
  EXPECT_EQ(manager->authError(), "Server error: 租户未接入飞书");
  EXPECT_FALSE(manager->isAuthorizing());
  EXPECT_TRUE(opened.isEmpty());
}

TEST_F(FeishuAuthorisation, APortThatIsTakenEndsTheFlowBeforeTheBrowserOpens) {
  scriptAppConfig();
  QTcpServer blocker;
  ASSERT_TRUE(blocker.listen(QHostAddress::LocalHost, 0));
  manager = makeManager(blocker.serverPort());
  Completion<Result> done = start();
  ASSERT_TRUE(done.wait());
  ASSERT_FALSE(done.value()->isOk());
  const QString message = done.value()->error().description;
  EXPECT_TRUE(message.contains(QString::number(blocker.serverPort()))) << message.toStdString();
  EXPECT_EQ(manager->authError(), message);
  EXPECT_FALSE(manager->isAuthorizing());
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_TRUE(scheduled.isEmpty());
}

TEST_F(FeishuAuthorisation, AFlowWithoutACallbackEndsAfterTenMinutes) {
  scriptAppConfig();
  Completion<Result> done = start();
  const QUrlQuery page = waitForPage();
  ASSERT_EQ(scheduled.size(), 1);
  EXPECT_EQ(scheduled.first().first, std::chrono::minutes(10));
  EXPECT_FALSE(done.arrived());

  scheduled.first().second();
  ASSERT_TRUE(done.arrived());
  ASSERT_FALSE(done.value()->isOk());
  EXPECT_EQ(done.value()->error().description, "授权超时：10 分钟内未在浏览器中完成授权，请重试");
  EXPECT_FALSE(manager->isAuthorizing());
  EXPECT_EQ(manager->authError(), done.value()->error().description);
  // The browser can no longer come back.
  EXPECT_FALSE(callBack(page, "late", stateOf(page)).answered);
  EXPECT_TRUE(fake.requestsFor(QStringLiteral("device_oauth_authorize")).isEmpty());
}

TEST_F(FeishuAuthorisation, ANewFlowAbandonsTheOneWaitingForTheBrowser) {
  scriptAppConfig();
  fake.onAction(QStringLiteral("device_oauth_authorize"),
                FakeReply::envelope(
                    QJsonObject{{"device_id", "d"}, {"device_token", "t"}, {"user_name", "n"}}));
  Completion<Result> first = start();
  const QUrlQuery firstPage = waitForPage(1);
  Completion<Result> second = start();
  const QUrlQuery secondPage = waitForPage(2);
  EXPECT_NE(stateOf(firstPage), stateOf(secondPage));

  // The first flow's state is refused now, and its end of the wait changes nothing.
  CallbackBrowser::expectPage(callBack(secondPage, "x", stateOf(firstPage)), false);
  ASSERT_EQ(scheduled.size(), 2);
  scheduled.first().second();
  EXPECT_TRUE(manager->isAuthorizing());

  CallbackBrowser::expectPage(callBack(secondPage, "y", stateOf(secondPage)), true);
  ASSERT_TRUE(second.wait());
  EXPECT_TRUE(second.value()->isOk());
  EXPECT_EQ(
      fake.requestsFor(QStringLiteral("device_oauth_authorize")).value(0).json().value("code"),
      "y");
  EXPECT_FALSE(first.arrived());
}

}  // namespace
