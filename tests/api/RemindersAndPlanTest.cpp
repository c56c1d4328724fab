#include "ClientTestBed.h"

#include "api/ScheduleItem.h"
#include "api/VipPackageFetchOutcome.h"
#include "platform/DeploymentSettings.h"
#include "support/AwaitCompletion.h"

#include <QJsonArray>

namespace {

using Response = ServerlessAPIClient::Response;
using Reminders = std::optional<QList<ScheduleItem>>;
using Count = std::optional<qint64>;

Response remindersReply(const QByteArray& bytes, int status = 200) {
  return {status, bytes, std::nullopt};
}

TEST(ReminderList, KeepsTheEntriesThatHaveTheirRequiredKeysInOrder) {
  const Reminders reminders = ServerlessAPIClient::decodeReminderList(
      remindersReply(R"({"code":0,"data":[{"id":1,"job_id":"a","description":"一"},
               {"id":2,"job_id":"b"},{"id":3,"job_id":"c","description":"三"}]})"));
  ASSERT_TRUE(reminders);
  ASSERT_EQ(reminders->size(), 2);
  EXPECT_EQ((*reminders)[0].id, 1);
  EXPECT_EQ((*reminders)[1].id, 3);
}

TEST(ReminderList, AnythingButAListOfObjectsGivesNone) {
  struct Case {
    const char* name;
    Response response;
    std::optional<qsizetype> count;
  };
  const QList<Case> cases = {
      {"empty list", remindersReply(R"({"code":0,"data":[]})"), 0},
      {"status 500 read by its body", remindersReply(R"({"code":0,"data":[]})", 500), 0},
      {"data an object", remindersReply(R"({"code":0,"data":{"items":[]}})"), std::nullopt},
      {"a number in the list",
       remindersReply(R"({"code":0,"data":[{"id":1,"job_id":"a","description":"d"},2]})"),
       std::nullopt},
      {"failing code", remindersReply(R"({"code":1,"data":[]})"), std::nullopt},
      {"code as text", remindersReply(R"({"code":"0","data":[]})"), std::nullopt},
      {"no code", remindersReply(R"({"data":[]})"), std::nullopt},
      {"not JSON", remindersReply("<html>"), std::nullopt},
      {"no body", remindersReply({}), std::nullopt},
  };
  for (const Case& c : cases) {
    const Reminders reminders = ServerlessAPIClient::decodeReminderList(c.response);
    EXPECT_EQ(reminders ? std::optional<qsizetype>(reminders->size()) : std::nullopt, c.count)
        << c.name;
  }
}

TEST(PendingTaskCount, IsTheLengthOfAListOfObjectsOnStatus200) {
  struct Case {
    const char* name;
    Response response;
    Count expected;
  };
  const QList<Case> cases = {
      {"three objects", remindersReply(R"([{},{"id":1},{"x":[]}])"), 3},
      {"empty list", remindersReply("[]"), 0},
      {"something else in the list", remindersReply(R"([{},1])"), std::nullopt},
      {"status 201", remindersReply("[{}]", 201), std::nullopt},
      {"status 500", remindersReply("[{}]", 500), std::nullopt},
      {"an object", remindersReply(R"({"code":0,"data":[]})"), std::nullopt},
      {"no body", remindersReply({}), std::nullopt},
      {"transport failure", {0, {}, QStringLiteral("Connection refused")}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ServerlessAPIClient::decodePendingTaskCount(c.response), c.expected) << c.name;
}

TEST(VipPackage, EveryFailureCarriesItsText) {
  const VipActivePackage package{8, "专业版", 2, "2025-12-31", std::nullopt};
  const QByteArray cutInsideACharacter = QByteArray(299, 'a') + "中文";
  struct Case {
    const char* name;
    Response response;
    VipPackageFetchOutcome expected;
  };
  const QList<Case> cases = {
      {"package",
       remindersReply(
           R"({"code":0,"data":{"id":8,"packageName":"专业版","level":2,"effectiveEnd":"2025-12-31"}})"),
       VipPackageFetchOutcome::package(package)},
      {"data null", remindersReply(R"({"code":0,"data":null})"), VipPackageFetchOutcome::none()},
      {"no data", remindersReply(R"({"code":0})"), VipPackageFetchOutcome::none()},
      {"data a list", remindersReply(R"({"code":0,"data":[]})"), VipPackageFetchOutcome::none()},
      {"snake-case keys",
       remindersReply(R"({"code":0,"data":{"id":8,"package_name":"p","effective_end":"e"}})"),
       VipPackageFetchOutcome::failed("data 字段解析失败")},
      {"status 500", remindersReply("error", 500),
       VipPackageFetchOutcome::failed("HTTP 500 error")},
      {"status 404 without body", remindersReply({}, 404),
       VipPackageFetchOutcome::failed("HTTP 404 ")},
      {"long body", remindersReply(QByteArray(400, 'x'), 502),
       VipPackageFetchOutcome::failed("HTTP 502 " + QString(300, u'x'))},
      {"cut inside a character", remindersReply(cutInsideACharacter, 503),
       VipPackageFetchOutcome::failed("HTTP 503 ")},
      {"no HTTP reply", remindersReply("{}", 0), VipPackageFetchOutcome::failed("HTTP -1 {}")},
      {"not an object", remindersReply("[]"), VipPackageFetchOutcome::failed("响应不是 JSON 对象")},
      {"failing code", remindersReply(R"({"code":2,"msg":"denied"})"),
       VipPackageFetchOutcome::failed("业务失败 code=2 msg=denied")},
      {"no code", remindersReply(R"({"msg":1})"),
       VipPackageFetchOutcome::failed("业务失败 code=-1 msg=")},
      {"transport failure",
       {0, {}, QStringLiteral("Host unreachable")},
       VipPackageFetchOutcome::failed("Host unreachable")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ServerlessAPIClient::decodeVipPackage(c.response), c.expected) << c.name;
}

class RemindersAndPlan : public ClientTestBed {
 protected:
  void SetUp() override {
    ClientTestBed::SetUp();
    signIn(QStringLiteral("tok-1"), QStringLiteral("union-1"), QStringLiteral("acme"));
  }

  Reminders reminders() {
    return awaitCompletion<Reminders>([&](auto done) { client->fetchReminders(done); })
        .value_or(Reminders());
  }
  Count count() {
    return awaitCompletion<Count>([&](auto done) { client->fetchPendingTaskCount(done); })
        .value_or(Count());
  }
  std::optional<VipPackageFetchOutcome> plan() {
    return awaitCompletion<VipPackageFetchOutcome>(
        [&](auto done) { client->fetchVipPackage(done); });
  }
};

TEST_F(RemindersAndPlan, FetchReminders) {
  fake.onAction("reminders_list", FakeReply::envelope(QJsonArray{QJsonObject{
                                      {"id", 4}, {"job_id", "j4"}, {"description", "喝水"}}}));
  const Reminders list = reminders();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1);
  EXPECT_EQ(list->first().description, "喝水");

  const RecordedRequest request = fake.requests().value(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.action(), "reminders_list");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  expectCommonHeaders(request, "tok-1", "acme");
  EXPECT_EQ(request.body, "{}");

  fake.onAction("reminders_list", FakeReply::failure(1, "no"));
  EXPECT_EQ(reminders(), std::nullopt);
  fake.onAction("reminders_list", FakeReply::raw(500, "<html/>", "text/html"));
  EXPECT_EQ(reminders(), std::nullopt);
  fake.stop();
  EXPECT_EQ(reminders(), std::nullopt);
}

TEST_F(RemindersAndPlan, FetchPendingTaskCountEncodesTheIdentifiers) {
  fake.on("GET", "/api/native/pending_tasks",
          FakeReply::json(QJsonArray{QJsonObject(), QJsonObject()}));
  const QString deviceId = QStringLiteral("dev/1?&union_id=x");
  const QString unionId = QStringLiteral("on_1+2#");
  config->setDeviceId(deviceId);
  config->setUserUnionId(unionId);
  EXPECT_EQ(count(), 2);

  const RecordedRequest request = fake.requests().value(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/api/native/pending_tasks");
  EXPECT_EQ(request.query.queryItems(QUrl::FullyDecoded),
            (QList<std::pair<QString, QString>>{
                {"device_id", deviceId}, {"union_id", unionId}, {"count_only", "1"}}));
  EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");

  // An empty but present identifier is sent as it is.
  config->setUserUnionId(QString(""));
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(fake.requests().last().query.queryItemValue("union_id"), "");

  fake.on("GET", "/api/native/pending_tasks", FakeReply::json(QJsonArray{QJsonObject()}, 201));
  EXPECT_EQ(count(), std::nullopt);
  fake.on("GET", "/api/native/pending_tasks", FakeReply::unauthorized());
  EXPECT_EQ(count(), std::nullopt);
  fake.stop();
  EXPECT_EQ(count(), std::nullopt);
}

TEST_F(RemindersAndPlan, PendingTaskCountNeedsBothIdentifiers) {
  for (const auto& [deviceId, unionId] :
       QList<std::pair<std::optional<QString>, std::optional<QString>>>{
           {"device-1", std::nullopt}, {std::nullopt, "union-1"}}) {
    config->setDeviceId(deviceId);
    config->setUserUnionId(unionId);
    EXPECT_EQ(completionAtOnce<Count>([&](auto done) { client->fetchPendingTaskCount(done); }),
              std::make_optional(Count()));
  }
  EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(RemindersAndPlan, FetchVipPackage) {
  fake.on("GET", "/api/v2/balance/vip_package",
          FakeReply::envelope(QJsonObject{{"id", 1},
                                          {"packageName", "基础版"},
                                          {"effectiveEnd", "2025-01-01"},
                                          {"image", QJsonValue()}}));
  EXPECT_EQ(plan(), VipPackageFetchOutcome::package(
                        VipActivePackage{1, "基础版", std::nullopt, "2025-01-01", std::nullopt}));
  const RecordedRequest request = fake.requests().value(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/api/v2/balance/vip_package");
  EXPECT_TRUE(request.query.isEmpty());
  expectCommonHeaders(request, "tok-1", "acme");

  fake.on("GET", "/api/v2/balance/vip_package", FakeReply::failure(2, "denied"));
  EXPECT_EQ(plan(), VipPackageFetchOutcome::failed("业务失败 code=2 msg=denied"));
  fake.on("GET", "/api/v2/balance/vip_package", FakeReply::unauthorized());
  EXPECT_EQ(plan(),
            VipPackageFetchOutcome::failed(R"(HTTP 401 {"code":401,"msg":"unauthorized"})"));
  fake.stop();
  const std::optional<VipPackageFetchOutcome> offline = plan();
  ASSERT_TRUE(offline);
  EXPECT_TRUE(offline->isFailed());
  EXPECT_FALSE(offline->message().isEmpty());
}

TEST_F(RemindersAndPlan, WithoutAUsableBaseURLNothingIsSent) {
  ConfigManager unusable(keychain, *settings, *diagnostics,
                         DeploymentSettings::pointingAt("not a url"));
  unusable.setDeviceId(QStringLiteral("device-1"));
  unusable.setUserUnionId(QStringLiteral("union-1"));
  ServerlessAPIClient other(unusable, keychain, *settings, *diagnostics, clock);
  EXPECT_EQ(completionAtOnce<Reminders>([&](auto done) { other.fetchReminders(done); }),
            std::make_optional(Reminders()));
  EXPECT_EQ(completionAtOnce<Count>([&](auto done) { other.fetchPendingTaskCount(done); }),
            std::make_optional(Count()));
  EXPECT_EQ(
      completionAtOnce<VipPackageFetchOutcome>([&](auto done) { other.fetchVipPackage(done); }),
      VipPackageFetchOutcome::failed("URL 拼接失败"));
  EXPECT_TRUE(fake.requests().isEmpty());
}

}  // namespace
