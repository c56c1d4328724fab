#include "ClientTestBed.h"

#include "api/APIError.h"
#include "api/DomainError.h"
#include "api/FeishuAuthStatus.h"
#include "api/LarkQRPollResponse.h"
#include "api/QRStartResponse.h"
#include "api/Tenant.h"
#include "api/UserProfile.h"
#include "core/JsonRead.h"
#include "core/OAuthData.h"
#include "platform/DeploymentSettings.h"
#include "platform/MachineIdentity.h"
#include "platform/SharedNetworkSession.h"
#include "support/AwaitCompletion.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>

namespace {

template <typename T>
using SignInResult = ServerlessAPIClient::APIResult<T>;

// The identity headers of the common set; the sign-in requests that send only their own
// headers carry none of them, even when someone is signed in.
const QList<QByteArray> kCommonOnly = {
    "X-Device-ID",       "X-Device-Token",          "User-Tenant-Code",
    "X-Client-Platform", "X-Client-Param-Controls", "X-Client-Design-Caps",
    "X-Client-Build"};

// What an operation that completes with an optional text delivered.
using Delivered = std::optional<std::optional<QString>>;
Delivered text(const QString& value) {
  return Delivered(std::in_place, value);
}
const Delivered kNoText(std::in_place, std::nullopt);

class SignInOperations : public ClientTestBed {
 protected:
  void SetUp() override {
    ClientTestBed::SetUp();
    signIn(QStringLiteral("tok-1"), QStringLiteral("union-1"), QStringLiteral("acme"));
  }

  // The one request the fake received.
  RecordedRequest onlyRequest() {
    EXPECT_EQ(fake.requests().size(), 1);
    return fake.requests().value(0);
  }

  static void expectOwnHeaders(const RecordedRequest& request, bool json = true) {
    EXPECT_TRUE(isRequestId(request.header("X-Request-Id")))
        << request.header("X-Request-Id").constData();
    for (const QByteArray& name : kCommonOnly)
      EXPECT_FALSE(request.hasHeader(name)) << name.constData();
    if (json) {
      EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
  }

  // A client whose base URL forms no URL.
  std::unique_ptr<ServerlessAPIClient> unusableClient() {
    unusableConfig = std::make_unique<ConfigManager>(keychain, *settings, *diagnostics,
                                                     DeploymentSettings::pointingAt("not a url"));
    return std::make_unique<ServerlessAPIClient>(*unusableConfig, keychain, *settings, *diagnostics,
                                                 clock);
  }

  std::unique_ptr<ConfigManager> unusableConfig;
};

TEST_F(SignInOperations, SendPhoneCode) {
  fake.onAction("phone_send_code", FakeReply::envelope());
  const auto result = awaitCompletion<SignInResult<std::monostate>>(
      [&](auto done) { client->sendPhoneCode("13800000000", done); });
  EXPECT_EQ(result, SignInResult<std::monostate>(std::monostate()));

  const RecordedRequest request = onlyRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/");
  EXPECT_EQ(request.action(), "phone_send_code");
  EXPECT_FALSE(request.hasHeader("Authorization"));
  expectOwnHeaders(request);
  EXPECT_EQ(request.body, R"({"phone":"13800000000"})");
}

TEST_F(SignInOperations, PhoneVerifyLoginSendsTheMachineAndTrimsTheTenantCode) {
  fake.onAction("phone_verify_login", FakeReply::envelope(QJsonObject{{"device_id", "d9"},
                                                                      {"device_token", "t9"},
                                                                      {"user_union_id", "u9"},
                                                                      {"user_name", "李四"}}));
  const DeviceDescription device = MachineIdentity::deviceDisplayName();
  struct Case {
    const char* name;
    std::optional<QString> tenantCode;
    std::optional<QString> sent;
  };
  const QList<Case> cases = {
      {"no code", std::nullopt, std::nullopt},
      {"two blanks", QString("  "), std::nullopt},
      {"blank and tab around", QString(" ab\t"), QString("ab")},
      {"line breaks are kept", QString("\nab\n"), QString("\nab\n")},
  };
  for (qsizetype i = 0; i < cases.size(); ++i) {
    const auto result = awaitCompletion<SignInResult<OAuthData>>([&](auto done) {
      client->phoneVerifyLogin("13800000000", "123456", cases[i].tenantCode, done);
    });
    EXPECT_EQ(result, SignInResult<OAuthData>(OAuthData{"d9", "t9", "u9", "李四", {}, {}}));

    const RecordedRequest request = fake.requests().value(i);
    EXPECT_EQ(request.action(), "phone_verify_login");
    expectOwnHeaders(request);
    EXPECT_FALSE(request.hasHeader("Authorization"));
    QJsonObject expected{
        {"phone", "13800000000"},
        {"code", "123456"},
        {"hardware_fingerprint",
         MachineIdentity::hardwareFingerprint(QStringLiteral("/etc/machine-id"), *settings)},
        {"os_type", "macOS"},
        {"os_version", device.osVersion},
        {"machine_name", device.machineName}};
    if (cases[i].sent) expected.insert("tenant_code", *cases[i].sent);
    EXPECT_EQ(request.json(), expected) << cases[i].name;
  }
}

TEST_F(SignInOperations, PollLarkQRLoginEncodesTheSessionId) {
  fake.on("GET", "/api/native/lark_qr/poll",
          FakeReply::envelope(QJsonObject{{"status", "pending"}}));
  const QString sessionId = QStringLiteral("s/1+%41 ?x=&session_id=other#");
  const auto result = awaitCompletion<SignInResult<LarkQRPollResponse>>(
      [&](auto done) { client->pollLarkQRLogin(sessionId, done); });
  EXPECT_EQ(result, SignInResult<LarkQRPollResponse>(
                        LarkQRPollResponse{"pending", {}, {}, {}, {}, {}, {}, {}}));

  const RecordedRequest request = onlyRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/api/native/lark_qr/poll");
  EXPECT_EQ(request.query.queryItems(QUrl::FullyDecoded),
            (QList<std::pair<QString, QString>>{{"session_id", sessionId}}));
  expectOwnHeaders(request, false);
  EXPECT_FALSE(request.hasHeader("Authorization"));
}

TEST_F(SignInOperations, FetchFeishuAppConfig) {
  fake.onAction("feishu_qrcode_start", FakeReply::envelope(QJsonObject{{"app_id", "cli_9"}}));
  const auto result = awaitCompletion<SignInResult<QRStartResponse>>(
      [&](auto done) { client->fetchFeishuAppConfig("acme", done); });
  EXPECT_EQ(result, SignInResult<QRStartResponse>(QRStartResponse{"cli_9", "feishu"}));

  const RecordedRequest request = onlyRequest();
  EXPECT_EQ(request.action(), "feishu_qrcode_start");
  expectOwnHeaders(request);
  EXPECT_FALSE(request.hasHeader("Authorization"));
  EXPECT_EQ(request.body, R"({"tenant_code":"acme"})");
}

TEST_F(SignInOperations, FetchTenantListSendsTheBearerTokenWhenOneIsHeld) {
  fake.onAction(
      "tenant_list",
      FakeReply::envelope(QJsonObject{
          {"tenants", QJsonArray{QJsonObject{{"tenant_code", "acme"}, {"tenant_name", "Acme"}}}}}));
  for (const std::optional<QString>& token :
       {std::optional<QString>("tok-1"), std::optional<QString>(""), std::optional<QString>()}) {
    client->setCachedToken(token);
    const auto tenants =
        awaitCompletion<QList<Tenant>>([&](auto done) { client->fetchTenantList(done); });
    EXPECT_EQ(tenants, (QList<Tenant>{{"acme", "Acme"}}));

    const RecordedRequest request = fake.requests().last();
    EXPECT_EQ(request.action(), "tenant_list");
    expectOwnHeaders(request);
    EXPECT_EQ(request.body, "{}");
    if (token) {
      // An empty token is sent as "Bearer "; the receiving side drops the trailing blank.
      EXPECT_EQ(request.header("Authorization"), ("Bearer " + token->toUtf8()).trimmed());
    } else {
      EXPECT_FALSE(request.hasHeader("Authorization"));
    }
  }
}

TEST_F(SignInOperations, FetchTenantInfo) {
  fake.onAction("tenant_info", FakeReply::envelope(QJsonObject{{"tenant_name", "Acme 公司"}}));
  const auto name = awaitCompletion<std::optional<QString>>(
      [&](auto done) { client->fetchTenantInfo("acme", done); });
  EXPECT_EQ(name, text("Acme 公司"));
  const RecordedRequest request = onlyRequest();
  expectOwnHeaders(request);
  EXPECT_FALSE(request.hasHeader("Authorization"));
  EXPECT_EQ(request.body, R"({"tenant_code":"acme"})");

  // An empty code is not asked about; a code of blanks is, as given.
  EXPECT_EQ(completionAtOnce<std::optional<QString>>(
                [&](auto done) { client->fetchTenantInfo("", done); }),
            kNoText);
  EXPECT_EQ(fake.requests().size(), 1);
}

TEST_F(SignInOperations, FetchFeishuAuthStatusAsksForTheConfiguredTenant) {
  fake.onAction("feishu_auth_status", FakeReply::envelope(QJsonObject{{"authorized", true}}));
  const auto status =
      awaitCompletion<FeishuAuthStatus>([&](auto done) { client->fetchFeishuAuthStatus(done); });
  EXPECT_EQ(status, (FeishuAuthStatus{true, true}));
  const RecordedRequest request = onlyRequest();
  expectCommonHeaders(request, "tok-1", "acme");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.body, R"({"tenant_code":"acme"})");

  config->setTenantCode(std::nullopt);
  awaitCompletion<FeishuAuthStatus>([&](auto done) { client->fetchFeishuAuthStatus(done); });
  EXPECT_EQ(fake.requests().last().body, R"({"tenant_code":""})");
}

TEST_F(SignInOperations, FetchUserProfile) {
  fake.onAction("user_profile",
                FakeReply::envelope(
                    QJsonObject{{"user_name", "张三"}, {"avatar_url", ""}, {"tenant_cu", "cu-1"}}));
  const auto profile = awaitCompletion<UserProfile>(
      [&](auto done) { client->fetchUserProfile("acme", true, done); });
  EXPECT_EQ(profile, (UserProfile{QString("张三"), std::nullopt, QString("cu-1")}));
  const RecordedRequest request = onlyRequest();
  expectCommonHeaders(request, "tok-1", "acme");
  EXPECT_EQ(request.json(), (QJsonObject{{"tenant_code", "acme"}, {"force_refresh", true}}));
}

TEST_F(SignInOperations, FetchKZQTokenIsAGetWithTheCommonHeaders) {
  fake.on("GET", "/?action=kzq_token",
          FakeReply::json(QJsonObject{{"code", 0}, {"kzq_token", "k1"}}));
  const auto token =
      awaitCompletion<std::optional<QString>>([&](auto done) { client->fetchKZQToken(done); });
  EXPECT_EQ(token, text("k1"));
  const RecordedRequest request = onlyRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.action(), "kzq_token");
  expectCommonHeaders(request, "tok-1", "acme");
}

// Each operation's failure value, for a failing envelope, an HTTP error page (401 included:
// none of these waits for a new sign-in) and an unreachable service.
TEST_F(SignInOperations, FailuresGiveEachOperationsFailureValue) {
  bool reauthStarted = false;
  client->reauthHandler = [&] { reauthStarted = true; };
  const QList<std::pair<const char*, FakeReply>> replies = {
      {"envelope failure", FakeReply::failure(40001, "没有权限")},
      {"HTTP 500 page", FakeReply::raw(500, "<html>Internal Server Error</html>", "text/html")},
      {"HTTP 401", FakeReply::unauthorized()},
  };
  for (const auto& [name, reply] : replies) {
    for (const char* action : {"phone_send_code", "phone_verify_login", "feishu_qrcode_start",
                               "tenant_list", "tenant_info", "feishu_auth_status", "user_profile"})
      fake.onAction(action, reply);
    fake.on("GET", "/api/native/lark_qr/poll", reply);
    fake.on("GET", "/?action=kzq_token", reply);

    const QString msg =
        JsonRead::stringOr(JsonRead::parseObject(reply.body).value_or(QJsonObject()), "msg", "");
    const bool isJson = reply.contentType == "application/json";
    const auto serverError = [&](const QString& fallback) {
      return APIError::serverError(isJson ? msg : fallback);
    };
    EXPECT_EQ(awaitCompletion<SignInResult<std::monostate>>(
                  [&](auto done) { client->sendPhoneCode("1", done); }),
              isJson ? SignInResult<std::monostate>(serverError("验证码发送失败"))
                     : SignInResult<std::monostate>(APIError::invalidResponse()))
        << name;
    EXPECT_EQ(awaitCompletion<SignInResult<OAuthData>>(
                  [&](auto done) { client->phoneVerifyLogin("1", "2", {}, done); }),
              isJson ? SignInResult<OAuthData>(serverError("登录失败"))
                     : SignInResult<OAuthData>(APIError::invalidResponse()))
        << name;
    EXPECT_EQ(awaitCompletion<SignInResult<LarkQRPollResponse>>(
                  [&](auto done) { client->pollLarkQRLogin("s", done); }),
              SignInResult<LarkQRPollResponse>(APIError::invalidResponse()))
        << name;
    EXPECT_EQ(awaitCompletion<SignInResult<QRStartResponse>>(
                  [&](auto done) { client->fetchFeishuAppConfig("acme", done); }),
              SignInResult<QRStartResponse>(serverError("获取应用配置失败")))
        << name;
    EXPECT_EQ(awaitCompletion<QList<Tenant>>([&](auto done) { client->fetchTenantList(done); }),
              QList<Tenant>())
        << name;
    EXPECT_EQ(awaitCompletion<std::optional<QString>>(
                  [&](auto done) { client->fetchTenantInfo("acme", done); }),
              kNoText)
        << name;
    EXPECT_EQ(
        awaitCompletion<FeishuAuthStatus>([&](auto done) { client->fetchFeishuAuthStatus(done); }),
        FeishuAuthStatus())
        << name;
    EXPECT_EQ(awaitCompletion<UserProfile>(
                  [&](auto done) { client->fetchUserProfile("acme", false, done); }),
              UserProfile())
        << name;
    EXPECT_EQ(
        awaitCompletion<std::optional<QString>>([&](auto done) { client->fetchKZQToken(done); }),
        kNoText)
        << name;
  }
  EXPECT_FALSE(reauthStarted);
}

TEST_F(SignInOperations, AnUnreachableServicePassesTheTransportFailureOn) {
  fake.stop();
  const auto isTransport = [](const auto& result) {
    const DomainError* error = std::get_if<DomainError>(&result);
    return error && error->isTransport() && !error->description.isEmpty();
  };
  EXPECT_TRUE(isTransport(*awaitCompletion<SignInResult<std::monostate>>(
      [&](auto done) { client->sendPhoneCode("1", done); })));
  EXPECT_TRUE(isTransport(*awaitCompletion<SignInResult<OAuthData>>(
      [&](auto done) { client->phoneVerifyLogin("1", "2", {}, done); })));
  EXPECT_TRUE(isTransport(*awaitCompletion<SignInResult<LarkQRPollResponse>>(
      [&](auto done) { client->pollLarkQRLogin("s", done); })));
  EXPECT_TRUE(isTransport(*awaitCompletion<SignInResult<QRStartResponse>>(
      [&](auto done) { client->fetchFeishuAppConfig("acme", done); })));
  EXPECT_EQ(awaitCompletion<QList<Tenant>>([&](auto done) { client->fetchTenantList(done); }),
            QList<Tenant>());
  EXPECT_EQ(awaitCompletion<std::optional<QString>>(
                [&](auto done) { client->fetchTenantInfo("acme", done); }),
            kNoText);
  EXPECT_EQ(
      awaitCompletion<FeishuAuthStatus>([&](auto done) { client->fetchFeishuAuthStatus(done); }),
      FeishuAuthStatus());
  EXPECT_EQ(awaitCompletion<UserProfile>(
                [&](auto done) { client->fetchUserProfile("acme", false, done); }),
            UserProfile());
  EXPECT_EQ(
      awaitCompletion<std::optional<QString>>([&](auto done) { client->fetchKZQToken(done); }),
      kNoText);
}

TEST_F(SignInOperations, WithoutAUsableBaseURLNothingIsSent) {
  const auto other = unusableClient();
  const auto isNotConfigured = [](const auto& result) {
    const APIError* error = result ? std::get_if<APIError>(&*result) : nullptr;
    return error && *error == APIError::notConfigured();
  };
  EXPECT_TRUE(isNotConfigured(completionAtOnce<SignInResult<std::monostate>>(
      [&](auto done) { other->sendPhoneCode("1", done); })));
  EXPECT_TRUE(isNotConfigured(completionAtOnce<SignInResult<OAuthData>>(
      [&](auto done) { other->phoneVerifyLogin("1", "2", {}, done); })));
  EXPECT_TRUE(isNotConfigured(completionAtOnce<SignInResult<LarkQRPollResponse>>(
      [&](auto done) { other->pollLarkQRLogin("s", done); })));
  EXPECT_TRUE(isNotConfigured(completionAtOnce<SignInResult<QRStartResponse>>(
      [&](auto done) { other->fetchFeishuAppConfig("acme", done); })));
  EXPECT_EQ(completionAtOnce<QList<Tenant>>([&](auto done) { other->fetchTenantList(done); }),
            QList<Tenant>());
  EXPECT_EQ(completionAtOnce<std::optional<QString>>(
                [&](auto done) { other->fetchTenantInfo("acme", done); }),
            kNoText);
  EXPECT_EQ(
      completionAtOnce<FeishuAuthStatus>([&](auto done) { other->fetchFeishuAuthStatus(done); }),
      FeishuAuthStatus());
  EXPECT_EQ(
      completionAtOnce<std::optional<QString>>([&](auto done) { other->fetchKZQToken(done); }),
      kNoText);

  // The profile completes later, on the main thread, all values absent.
  Completion<UserProfile> profile;
  other->fetchUserProfile("acme", false, profile.receiver());
  EXPECT_FALSE(profile.arrived());
  ASSERT_TRUE(profile.wait());
  EXPECT_EQ(profile.value(), UserProfile());
  EXPECT_TRUE(fake.requests().isEmpty());
}

class HardwareFingerprint : public ClientTestBed {};

TEST_F(HardwareFingerprint, IsTheHashOfTheMachineIdAndStoresNothing) {
  QFile machineId(folder.filePath("machine-id"));
  ASSERT_TRUE(machineId.open(QIODevice::WriteOnly));
  machineId.write("0123456789abcdef0123456789abcdef\n");
  machineId.close();
  const QString first = MachineIdentity::hardwareFingerprint(machineId.fileName(), *settings);
  EXPECT_EQ(first,
            QCryptographicHash::hash("0123456789abcdef0123456789abcdef", QCryptographicHash::Sha256)
                .toHex());
  EXPECT_EQ(MachineIdentity::hardwareFingerprint(machineId.fileName(), *settings), first);
  EXPECT_FALSE(settings->contains(MachineIdentity::hardwareFingerprintKey));
}

TEST_F(HardwareFingerprint, WithoutAMachineIdAStoredUuidStandsIn) {
  QFile empty(folder.filePath("empty-machine-id"));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  for (const QString& path : {folder.filePath("no-such-file"), empty.fileName()}) {
    SettingsStore store(folder.filePath(QFileInfo(path).fileName() + ".ini"));
    const QString first = MachineIdentity::hardwareFingerprint(path, store);
    EXPECT_TRUE(isRequestId(first.toLatin1())) << first.toStdString();
    EXPECT_EQ(store.value(MachineIdentity::hardwareFingerprintKey).toString(), first);
    EXPECT_EQ(MachineIdentity::hardwareFingerprint(path, store), first);
  }
}

TEST(DeviceDisplayName, NamesTheSystemAsTheServiceKnowsItAndAMachineWithoutANameAMacBook) {
  const struct {
    QString hostName;
    const char* machineName;
  } cases[] = {{"", "MacBook"}, {"work-pc", "work-pc"}, {"MacBook", "MacBook"}};
  for (const auto& c : cases) {
    const DeviceDescription device = MachineIdentity::deviceDisplayName(c.hostName);
    EXPECT_EQ(device.osType, "macOS");
    EXPECT_FALSE(device.osVersion.isEmpty());
    EXPECT_EQ(device.machineName, c.machineName) << c.hostName.toStdString();
  }
  // This machine by its own name.
  if (!QSysInfo::machineHostName().isEmpty())
    EXPECT_EQ(MachineIdentity::deviceDisplayName().machineName, QSysInfo::machineHostName());
}

}  // namespace
