// The pattern service against the fake service: each operation's method, path, headers and
// body, the id kept as one path segment, and how every kind of reply becomes a result or the
// text the page shows.
#include "PatternFixtures.h"
#include "features/pattern/PatternService.h"
#include "support/ClientRig.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace PatternFixtures;

const QString kDesigns = QStringLiteral("/client/pattern/designs");

class PatternServiceTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    endpoint = std::make_unique<MovableEndpoint>(*client);
    service = std::make_unique<PatternService>(*endpoint, session);
  }

  template <typename T, typename Start>
  Outcome<T> outcomeOf(Start start) {
    std::optional<Outcome<T>> answer;
    start([&answer](const Outcome<T>& outcome) { answer = outcome; });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    return answer.value_or(Outcome<T>(DomainError{}));
  }
  Outcome<QList<PatternDesignInfo>> designs() {
    return outcomeOf<QList<PatternDesignInfo>>(
        [this](auto done) { service->fetchDesigns(std::move(done)); });
  }
  Outcome<PatternSchema> schemaReply(const QJsonObject& schema) {
    fake.on("GET", kDesigns + "/shirt/schema", FakeReply::envelope(schema));
    return outcomeOf<PatternSchema>(
        [this](auto done) { service->fetchSchema("shirt", std::move(done)); });
  }
  QString failureOf(const Outcome<QList<PatternDesignInfo>>& outcome) {
    EXPECT_FALSE(outcome.isOk());
    return outcome.isOk() ? QString() : outcome.error().description;
  }

  QNetworkAccessManager session;
  std::unique_ptr<MovableEndpoint> endpoint;
  std::unique_ptr<PatternService> service;
};

TEST_F(PatternServiceTest, RepliesBecomeResultsOrThePagesFailureTexts) {
  const QByteArray detailBody = R"({"detail":"款式不存在","hint":"x"})";
  const struct {
    const char* what;
    FakeReply reply;
    QString failure;  // empty: a success
  } cases[] = {
      {"an empty list", FakeReply::envelope(QJsonArray{}), {}},
      {"no data", FakeReply::json(QJsonObject{{"code", 0}}), "接口返回异常 code=0"},
      {"null data", FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonValue::Null}}),
       "接口返回异常 code=0"},
      {"a failing code with data",
       FakeReply::json(QJsonObject{{"code", 1}, {"data", QJsonArray{design("a", "A", {})}}}),
       "接口返回异常 code=1"},
      {"a detail of strings", FakeReply::raw(500, detailBody, "application/json"), "款式不存在"},
      {"a detail beside a number",
       FakeReply::raw(500, R"({"detail":"款式不存在","n":1})", "application/json"),
       "服务暂时不可用（HTTP 500）"},
      {"an HTML 404", FakeReply::raw(404, "<html>nope</html>", "text/html"),
       "服务暂时不可用（HTTP 404）"},
      {"an HTML 502", FakeReply::raw(502, "<html>bad gateway</html>", "text/html"),
       "服务暂时不可用（HTTP 502）"},
      {"a 401 without detail", FakeReply::raw(401, R"({"code":401})", "application/json"),
       "服务暂时不可用（HTTP 401）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.on("GET", kDesigns, c.reply);
    const auto outcome = designs();
    if (c.failure.isEmpty()) {
      ASSERT_TRUE(outcome.isOk());
      EXPECT_TRUE(outcome.value().isEmpty());
    } else {
      EXPECT_EQ(failureOf(outcome), c.failure);
    }
  }
  // A 401 is a status like any other: nothing was replayed.
  qsizetype gets = 0;
  for (const RecordedRequest& request : fake.requests()) gets += request.path == kDesigns;
  EXPECT_EQ(gets, qsizetype(std::size(cases)));

  // Replies that do not decode fail the whole list with a text naming what was wrong.
  const struct {
    const char* what;
    FakeReply reply;
  } malformed[] = {
      {"not JSON", FakeReply::raw(200, "<html/>", "text/html")},
      {"a code as text", FakeReply::json(QJsonObject{{"code", "0"}, {"data", QJsonArray{}}})},
      {"a numeric description",
       FakeReply::envelope(QJsonArray{
           design("a", "A", {}), QJsonObject{{"id", "b"}, {"name", "B"}, {"description", 3}}})},
      {"a missing name", FakeReply::envelope(QJsonArray{QJsonObject{{"id", "a"}}})},
      {"data of another type", FakeReply::envelope(QJsonObject{{"id", "a"}})},
  };
  for (const auto& c : malformed) {
    SCOPED_TRACE(c.what);
    fake.on("GET", kDesigns, c.reply);
    EXPECT_TRUE(failureOf(designs()).startsWith("返回数据格式不对"));
  }

  // A null description is no description.
  fake.on("GET", kDesigns,
          FakeReply::envelope(QJsonArray{QJsonObject{{"id", "a"},
                                                     {"name", "A"},
                                                     {"description", QJsonValue::Null},
                                                     {"categoryLabel", "上衣"}}}));
  const auto list = designs();
  ASSERT_TRUE(list.isOk());
  EXPECT_EQ(list.value().first().description, std::nullopt);
  EXPECT_EQ(list.value().first().categoryLabel, QString("上衣"));
}

TEST_F(PatternServiceTest, OptionsReadLenientlyAndSchemasStrictly) {
  const auto optionOf = [](const char* json) {
    QString error;
    return PatternOption::decode(QJsonDocument::fromJson(json).object(), &error);
  };
  const auto bare = optionOf(R"({"name":"ease","type":"mm"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->label, "ease");
  EXPECT_EQ(bare->group, "options");
  EXPECT_EQ(bare->groupLabel, "其它");
  EXPECT_FALSE(bare->isAdvanced);
  EXPECT_FALSE(bare->min || bare->max || bare->list || bare->defaultNumber || bare->defaultBool ||
               bare->defaultString);

  const struct {
    const char* json;
    std::optional<double> number;
    std::optional<bool> flag;
    std::optional<QString> text;
  } defaults[] = {
      {R"({"name":"a","type":"bool","default":true})", {}, true, {}},
      {R"({"name":"a","type":"mm","default":1})", 1.0, {}, {}},
      {R"({"name":"a","type":"list","default":"A4"})", {}, {}, "A4"},
      {R"({"name":"a","type":"list","default":["A4"]})", {}, {}, {}},
  };
  for (const auto& c : defaults) {
    SCOPED_TRACE(c.json);
    const auto option = optionOf(c.json);
    ASSERT_TRUE(option);
    EXPECT_EQ(option->defaultNumber, c.number);
    EXPECT_EQ(option->defaultBool, c.flag);
    EXPECT_EQ(option->defaultString, c.text);
  }
  const auto lenient =
      optionOf(R"({"name":"a","type":"mm","min":"2","label":5,"list":["A",1],"isAdvanced":"yes"})");
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->min, std::nullopt);
  EXPECT_EQ(lenient->label, "a");
  EXPECT_EQ(lenient->list, std::nullopt);
  EXPECT_FALSE(optionOf(R"({"name":"a"})"));
  EXPECT_FALSE(optionOf(R"({"name":1,"type":"mm"})"));

  // Over the wire: a schema without options has none; one without "tunable" or without an
  // "optional" list fails.
  QJsonObject schema = shirtSchema();
  schema.remove("options");
  const auto plain = schemaReply(schema);
  ASSERT_TRUE(plain.isOk());
  EXPECT_EQ(plain.value().tunable, std::nullopt);
  EXPECT_EQ(plain.value().required.size(), 2);

  schema.insert("options", QJsonObject{});
  EXPECT_FALSE(schemaReply(schema).isOk());
  QJsonObject lacking = shirtSchema();
  lacking.insert("measurements", QJsonObject{{"required", QJsonArray{}}});
  EXPECT_FALSE(schemaReply(lacking).isOk());
}

TEST_F(PatternServiceTest, EachOperationSendsItsRequest) {
  const QString oddId = QStringLiteral("a/b c");
  fake.on("GET", kDesigns + "/*", FakeReply::envelope(shirtSchema()));
  ASSERT_TRUE((outcomeOf<PatternSchema>([&](auto done) {
                service->fetchSchema(oddId, std::move(done));
              })).isOk());
  fake.on("GET", kDesigns + "/*", FakeReply::envelope(sizeChart()));
  const auto sizes = outcomeOf<PatternStandardSizes>(
      [&](auto done) { service->fetchStandardSizes(oddId, std::move(done)); });
  ASSERT_TRUE(sizes.isOk());
  EXPECT_EQ(sizes.value().groups.first().sizes.first().measurements.value("chest"), 880);

  fake.on("POST", "/client/pattern/draft",
          FakeReply::envelope(draftReply(smallSvg(), tiling(6, 3, 2, "A3"))));
  const PatternMillimetres measurements{{"chest", 880}, {"waist", 885}};
  const QJsonObject options{{"pocket", true}, {"ease", 4.5}, {"collar", "A3"}};
  const auto tiled = outcomeOf<PatternDraftResult>([&](auto done) {
    service->draft("shirt", measurements, options, QStringLiteral("A3"), std::move(done));
  });
  ASSERT_TRUE(tiled.isOk());
  EXPECT_EQ(tiled.value().pagination, (PatternPagination{6, 3, 2, "A3"}));
  ASSERT_TRUE((outcomeOf<PatternDraftResult>([&](auto done) {
                service->draft("shirt", measurements, options, std::nullopt, std::move(done));
              })).isOk());

  fake.on("GET", "/client/pattern/profiles", FakeReply::envelope(QJsonArray{}));
  ASSERT_TRUE((outcomeOf<QList<PatternProfile>>([&](auto done) {
                service->listProfiles(std::move(done));
              })).isOk());
  fake.on("PUT", "/client/pattern/profiles",
          FakeReply::envelope(QJsonObject{{"id", 7}, {"name", "我的"}}));
  ASSERT_TRUE((outcomeOf<PatternSaveResult>([&](auto done) {
                service->saveProfile("我的", {{"chest", 880}}, std::move(done));
              })).isOk());

  const QList<RecordedRequest> sent = fake.requests();
  ASSERT_EQ(sent.size(), 6);
  const struct {
    QByteArray method;
    QByteArray target;
  } expected[] = {
      {"GET", "/client/pattern/designs/a%2Fb%20c/schema"},
      {"GET", "/client/pattern/designs/a%2Fb%20c/standardSizes"},
      {"POST", "/client/pattern/draft"},
      {"POST", "/client/pattern/draft"},
      {"GET", "/client/pattern/profiles"},
      {"PUT", "/client/pattern/profiles"},
  };
  for (int i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].method, expected[i].method);
    EXPECT_EQ(sent[i].target, expected[i].target);
    expectCommonHeaders(sent[i], "tok-1", "tenant-1");
    EXPECT_EQ(sent[i].hasHeader("Content-Type"), sent[i].method != "GET");
  }
  EXPECT_EQ(sent[2].json(),
            (QJsonObject{{"design", "shirt"},
                         {"measurements", QJsonObject{{"chest", 880}, {"waist", 885}}},
                         {"options", options},
                         {"paginate", "A3"}}));
  EXPECT_FALSE(sent[3].json().contains("paginate"));
  EXPECT_EQ(sent[5].json(),
            (QJsonObject{{"name", "我的"}, {"measurements", QJsonObject{{"chest", 880}}}}));
}

TEST_F(PatternServiceTest, AnUnusableAddressSendsNothingAndATransportFailureKeepsItsReason) {
  endpoint->base = QStringLiteral("not a url");
  const auto refused = designs();
  EXPECT_EQ(failureOf(refused), "URL 构造失败");
  endpoint->base.clear();
  EXPECT_EQ(failureOf(outcomeOf<QList<PatternDesignInfo>>([this](auto done) {
              // A dot segment would address another resource.
              service->fetchSchema(
                  "..", [done](const Outcome<PatternSchema>& outcome) { done(outcome.error()); });
            })),
            "URL 构造失败");
  EXPECT_TRUE(fake.requests().isEmpty());

  FakeService closed;
  ASSERT_TRUE(closed.start());
  endpoint->base = closed.baseURL();
  closed.stop();
  const auto cut = designs();
  ASSERT_FALSE(cut.isOk());
  EXPECT_TRUE(cut.error().isTransport());
  EXPECT_FALSE(cut.error().description.isEmpty());
}

}  // namespace
