#include "account/FeishuQRLoginManager.h"

#include "core/ConfigManager.h"
#include "platform/DeploymentSettings.h"
#include "platform/MachineIdentity.h"
#include "support/AwaitCompletion.h"
#include "support/ClientRig.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Status = FeishuQRLoginStatus;
using LoginResult = FeishuQRLoginManager::LoginResult;

const QString kStartPath = QStringLiteral("/api/native/lark_qr/start");
const QString kPollPath = QStringLiteral("/api/native/lark_qr/poll");
const QString kVerificationURL = QStringLiteral("https://open.feishu.example/qr?code=7");

// The identity headers of the common set, which a login request never carries.
const QList<QByteArray> kCommonHeaders = {"Authorization", "X-Device-ID", "X-Device-Token",
                                          "User-Tenant-Code", "X-Client-Platform"};

FakeReply startReply(const QString& sessionId, std::optional<int> expiresIn = 300) {
  QJsonObject data{{"session_id", sessionId}, {"verification_url", kVerificationURL}};
  if (expiresIn) data.insert("expires_in", *expiresIn);
  return FakeReply::envelope(data);
}

FakeReply pollReply(const QJsonObject& data) {
  return FakeReply::envelope(data);
}

// A confirmed scan with the credentials and nothing else.
FakeReply confirmation() {
  return pollReply({{"status", "success"}, {"device_token", "tok"}, {"device_id", "dev"}});
}

QDateTime at(qint64 msecs) {
  return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

class FeishuQRLogin : public ::testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    // The configuration file of an earlier test may name a tenant.
    config->setTenantCode(std::nullopt);
    makeClient();
    manager = makeManager(*client);
    fake.on("GET", kPollPath, pollReply({{"status", "pending"}}));
  }

  std::unique_ptr<FeishuQRLoginManager> makeManager(ServerlessAPIClient& on) {
    return std::make_unique<FeishuQRLoginManager>(
        on, *config, *settings, clock, [this](std::chrono::milliseconds delay, auto step) {
          waits.append({delay, std::move(step)});
        });
  }

  // Starts a login for `tenant` and spins until its QR code shows.
  [[nodiscard]] bool startShowing(const QString& tenant, const Completion<LoginResult>& done) {
    manager->start(tenant, done.receiver());
    return waitUntil([&] { return manager->status().kind() == Status::Kind::waitingForScan; });
  }

  // Runs the one wait the login scheduled, with the clock moved on by its length first.
  void passWait() {
    ASSERT_EQ(waits.size(), 1);
    const Wait wait = waits.takeFirst();
    EXPECT_EQ(wait.delay, 2s);
    clock.advanceMSecs(wait.delay.count());
    wait.step();
  }

  // Passes the wait, so the login polls once, and spins until it waits again.
  [[nodiscard]] bool pollAndWaitAgain() {
    passWait();
    return waitUntil([&] { return !waits.isEmpty(); });
  }

  qsizetype requestsTo(const QString& path) const {
    const QList<RecordedRequest> all = fake.requests();
    return std::count_if(all.begin(), all.end(),
                         [&](const RecordedRequest& request) { return request.path == path; });
  }

  static void expectOwnHeadersOnly(const RecordedRequest& request) {
    EXPECT_TRUE(isRequestId(request.header("X-Request-Id")));
    for (const QByteArray& name : kCommonHeaders)
      EXPECT_FALSE(request.hasHeader(name)) << name.constData();
  }

  struct Wait {
    std::chrono::milliseconds delay;
    std::function<void()> step;
  };
  QList<Wait> waits;
  std::unique_ptr<FeishuQRLoginManager> manager;
};

TEST_F(FeishuQRLogin, ShowsTheCodeAndPollsTwoSecondsLater) {
  const QString sessionId = QStringLiteral("s/1+%41 &session_id=x#");
  fake.on("POST", kStartPath, startReply(sessionId, 300));
  Completion<LoginResult> done;
  manager->start("acme", done.receiver());
  EXPECT_EQ(manager->status(), Status::loading());
  EXPECT_TRUE(manager->qrImage().isNull());

  const qint64 shownAt = clock.nowMSecsSinceEpoch();
  ASSERT_TRUE(waitUntil([&] { return manager->status() != Status::loading(); }));
  EXPECT_EQ(manager->status(), Status::waitingForScan(at(shownAt + 300'000)));
  EXPECT_EQ(manager->qrImage(), FeishuQRLoginManager::makeQRCodeImage(kVerificationURL));
  EXPECT_FALSE(manager->qrImage().isNull());

  ASSERT_EQ(fake.requests().size(), 1);
  const RecordedRequest start = fake.requests().value(0);
  EXPECT_EQ(start.method, "POST");
  EXPECT_EQ(start.path, kStartPath);
  EXPECT_EQ(start.header("Content-Type"), "application/json");
  expectOwnHeadersOnly(start);
  // The stored fingerprint, made on this first use: an upper-case UUID.
  const QString fingerprint = settings->value(MachineIdentity::hardwareFingerprintKey).toString();
  EXPECT_TRUE(isRequestId(fingerprint.toLatin1())) << fingerprint.toStdString();
  const DeviceDescription device = MachineIdentity::deviceDisplayName();
  EXPECT_EQ(start.json(), (QJsonObject{{"tenant_code", "acme"},
                                       {"hardware_fingerprint", fingerprint},
                                       {"os_type", "macOS"},
                                       {"os_version", device.osVersion},
                                       {"machine_name", device.machineName}}));

  // Nothing is polled before the first wait has passed.
  ASSERT_EQ(waits.size(), 1);
  EXPECT_EQ(requestsTo(kPollPath), 0);
  ASSERT_TRUE(pollAndWaitAgain());
  ASSERT_EQ(requestsTo(kPollPath), 1);
  const RecordedRequest poll = fake.requests().value(1);
  EXPECT_EQ(poll.method, "GET");
  EXPECT_EQ(poll.query.queryItems(QUrl::FullyDecoded),
            (QList<std::pair<QString, QString>>{{"session_id", sessionId}}));
  expectOwnHeadersOnly(poll);
  EXPECT_EQ(manager->status(), Status::waitingForScan(at(shownAt + 300'000)));
  EXPECT_FALSE(done.arrived());
}

TEST_F(FeishuQRLogin, PollAnswersThatEndTheLogin) {
  struct Case {
    const char* name;
    QJsonObject answer;
    Status status;
    std::optional<LoginResult> result;
  };
  const QList<Case> cases = {
      {"confirmed",
       {{"status", "success"},
        {"device_token", "tok"},
        {"device_id", "dev"},
        {"user_name", "小林"},
        {"user_union_id", "on_1"},
        {"avatar_url", "https://a/p.png"},
        {"tenant_name", "某公司"}},
       Status::success(),
       OAuthData{"dev", "tok", "on_1", "小林", QString("https://a/p.png"), QString("某公司")}},
      {"confirmed without names",
       {{"status", "success"}, {"device_token", "tok"}, {"device_id", "dev"}},
       Status::success(),
       OAuthData{"dev", "tok", "", "", std::nullopt, std::nullopt}},
      {"confirmed without a device id",
       {{"status", "success"}, {"device_token", "tok"}},
       Status::failed("登录响应格式错误"),
       APIError::invalidResponse()},
      {"refused with a reason",
       {{"status", "failed"}, {"error", "用户取消授权"}},
       Status::failed("用户取消授权"),
       APIError::serverError("用户取消授权")},
      {"refused",
       {{"status", "failed"}},
       Status::failed("登录失败"),
       APIError::serverError("登录失败")},
      {"expired", {{"status", "expired"}}, Status::expired(), std::nullopt},
  };
  fake.on("POST", kStartPath, startReply("s1"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config->setTenantCode("before");
    config->save();
    fake.on("GET", kPollPath, pollReply(c.answer));
    Completion<LoginResult> done;
    ASSERT_TRUE(startShowing("acme", done));
    passWait();
    ASSERT_TRUE(
        waitUntil([&] { return manager->status().kind() != Status::Kind::waitingForScan; }));
    EXPECT_EQ(manager->status(), c.status);
    EXPECT_EQ(done.value(), c.result);
    EXPECT_LE(done.calls(), 1);
    EXPECT_TRUE(waits.isEmpty());

    // Only a login that signs in keeps the tenant it was started for, saved.
    const QString tenant = c.status == Status::success() ? "acme" : "before";
    EXPECT_EQ(config->tenantCode(), tenant);
    QFile saved(ConfigManager::configFileURL());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(saved.readAll())["tenant_code"].toString(), tenant);
  }
}

TEST_F(FeishuQRLogin, OtherAnswersKeepItPollingUntilTheDeadline) {
  // Without expires_in the code is valid for ten minutes.
  fake.on("POST", kStartPath, startReply("s1", std::nullopt));
  QList<FakeReply> answers;
  for (int i = 0; i < 5; ++i) {
    answers.append(FakeReply::raw(502, "bad gateway"));
    answers.append(FakeReply::failure(1, "busy"));
  }
  for (const char* status : {"pending", "scanned", "SUCCESS", "success "})
    answers.append(pollReply({{"status", status}}));
  answers.append(pollReply({{"status", 1}}));
  fake.on("GET", kPollPath, answers);

  Completion<LoginResult> done;
  const qint64 shownAt = clock.nowMSecsSinceEpoch();
  ASSERT_TRUE(startShowing("acme", done));
  EXPECT_EQ(manager->status(), Status::waitingForScan(at(shownAt + 600'000)));
  for (qsizetype i = 0; i < answers.size(); ++i) ASSERT_TRUE(pollAndWaitAgain()) << i;
  EXPECT_EQ(manager->status(), Status::waitingForScan(at(shownAt + 600'000)));

  // The last wait ends at the deadline: its poll is answered, then the code has expired.
  clock.setMSecs(shownAt + 598'000);
  passWait();
  ASSERT_TRUE(waitUntil([&] { return manager->status() == Status::expired(); }));
  EXPECT_EQ(requestsTo(kPollPath), answers.size() + 1);
  EXPECT_TRUE(waits.isEmpty());
  EXPECT_FALSE(done.arrived());
  EXPECT_FALSE(manager->qrImage().isNull());
}

TEST_F(FeishuQRLogin, FailedStartsShowTheReason) {
  struct Case {
    const char* name;
    std::function<FeishuQRLoginManager&()> prepare;
    QString status;
  };
  auto unusable = std::make_unique<ConfigManager>(keychain, *settings, *diagnostics,
                                                  DeploymentSettings::pointingAt("not a url"));
  ServerlessAPIClient unusableClient(*unusable, keychain, *settings, *diagnostics, clock);
  const std::unique_ptr<FeishuQRLoginManager> unconfigured = makeManager(unusableClient);
  const QList<Case> cases = {
      {"address cannot be formed", [&]() -> FeishuQRLoginManager& { return *unconfigured; },
       "启动扫码登录失败：Client not configured (missing device_id or token)"},
      {"refused",
       [&]() -> FeishuQRLoginManager& {
         fake.on("POST", kStartPath, FakeReply::failure(3, "租户未开通扫码登录"));
         return *manager;
       },
       "启动扫码登录失败：Server error: 租户未开通扫码登录"},
      {"refused without a message",
       [&]() -> FeishuQRLoginManager& {
         fake.on("POST", kStartPath, FakeReply::json(QJsonObject{{"code", 3}}));
         return *manager;
       },
       "启动扫码登录失败：Server error: 启动扫码登录失败"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FeishuQRLoginManager& login = c.prepare();
    Completion<LoginResult> done;
    login.start("acme", done.receiver());
    ASSERT_TRUE(waitUntil([&] { return login.status() != Status::loading(); }));
    EXPECT_EQ(login.status(), Status::failed(c.status));
    EXPECT_TRUE(login.qrImage().isNull());
    EXPECT_TRUE(waits.isEmpty());
    EXPECT_FALSE(done.arrived());
  }

  fake.stop();
  manager->start("acme", {});
  ASSERT_TRUE(waitUntil([&] { return manager->status() != Status::loading(); }));
  EXPECT_EQ(manager->status().kind(), Status::Kind::failed);
  EXPECT_TRUE(manager->status().message().startsWith("启动扫码登录失败："));
  EXPECT_FALSE(manager->status().message().contains("Server error"));
}

TEST_F(FeishuQRLogin, CancelLeavesOnlyAnEndedStatus) {
  const QDateTime expiresAt = at(clock.nowMSecsSinceEpoch());
  const QList<std::pair<Status, Status>> cases = {
      {Status::waitingForScan(expiresAt), Status::idle()},
      {Status::loading(), Status::idle()},
      {Status::scanning(), Status::idle()},
      {Status::success(), Status::idle()},
      {Status::idle(), Status::idle()},
      {Status::failed("登录失败"), Status::failed("登录失败")},
      {Status::expired(), Status::expired()},
  };
  for (const auto& [before, after] : cases) {
    manager->setStatus(before);
    manager->cancel();
    EXPECT_EQ(manager->status(), after) << int(before.kind());
  }
}

TEST_F(FeishuQRLogin, CancelStopsThePollingButNotAnAnswerOnItsWay) {
  fake.on("POST", kStartPath, startReply("s1"));
  Completion<LoginResult> first;
  ASSERT_TRUE(startShowing("acme", first));
  const QImage code = manager->qrImage();
  manager->cancel();
  EXPECT_EQ(manager->status(), Status::idle());
  EXPECT_EQ(manager->qrImage(), code);
  // The wait it was in ends without a poll.
  passWait();
  EXPECT_TRUE(waits.isEmpty());
  EXPECT_EQ(requestsTo(kPollPath), 0);

  // A poll sent before the cancel is still answered: a confirmation signs in.
  Completion<LoginResult> second;
  ASSERT_TRUE(startShowing("acme", second));
  fake.on("GET", kPollPath, confirmation().withDelay(100ms));
  passWait();
  ASSERT_TRUE(fake.waitForRequests(3));
  manager->cancel();
  EXPECT_EQ(manager->status(), Status::idle());
  ASSERT_TRUE(second.wait());
  EXPECT_EQ(second.value(), LoginResult(OAuthData{"dev", "tok", "", "", {}, {}}));
  EXPECT_EQ(manager->status(), Status::success());
  EXPECT_TRUE(waits.isEmpty());
  EXPECT_FALSE(first.arrived());
}

TEST_F(FeishuQRLogin, StartDuringALoginBeginsAfreshAndDropsTheOldAnswers) {
  settings->setValue(MachineIdentity::hardwareFingerprintKey, "fingerprint-kept-before");
  fake.on("POST", kStartPath, startReply("first"));
  Completion<LoginResult> first;
  ASSERT_TRUE(startShowing("acme", first));
  // The first login's poll is confirmed only after the second login has begun.
  fake.on("GET", kPollPath, confirmation().withDelay(200ms));
  passWait();
  ASSERT_TRUE(fake.waitForRequests(2));

  fake.on("POST", kStartPath, startReply("second").withDelay(600ms));
  Completion<LoginResult> second;
  manager->start("beta", second.receiver());
  EXPECT_EQ(manager->status(), Status::loading());
  EXPECT_TRUE(manager->qrImage().isNull());
  ASSERT_TRUE(waitUntil([&] { return manager->status() != Status::loading(); }));
  EXPECT_EQ(manager->status().kind(), Status::Kind::waitingForScan);
  EXPECT_FALSE(first.arrived());
  EXPECT_FALSE(second.arrived());
  EXPECT_EQ(config->tenantCode(), std::nullopt);
  ASSERT_EQ(waits.size(), 1);

  const QList<RecordedRequest> requests = fake.requests();
  ASSERT_EQ(requests.size(), 3);
  for (qsizetype i : {0, 2})
    EXPECT_EQ(requests[i].json()["hardware_fingerprint"].toString(), "fingerprint-kept-before");
  EXPECT_EQ(requests[2].json()["tenant_code"].toString(), "beta");
  fake.on("GET", kPollPath, pollReply({{"status", "pending"}}));
  passWait();
  ASSERT_TRUE(fake.waitForRequests(4));
  EXPECT_EQ(fake.requests().value(3).query.queryItemValue("session_id"), "second");
}

TEST_F(FeishuQRLogin, ACodeThatCannotBeDrawnStillWaitsForTheScan) {
  FakeReply reply = startReply("s1");
  reply.body.replace(kVerificationURL.toUtf8(), "https://登录.example/qr");
  fake.on("POST", kStartPath, reply);
  Completion<LoginResult> done;
  ASSERT_TRUE(startShowing("acme", done));
  EXPECT_TRUE(manager->qrImage().isNull());
  EXPECT_TRUE(pollAndWaitAgain());
}

}  // namespace
