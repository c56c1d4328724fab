#include "ClientTestBed.h"

#include "api/DomainError.h"
#include "api/FeishuDocResult.h"
#include "api/GeneratedImageResult.h"
#include "api/HandoffResult.h"
#include "api/InputAssistError.h"
#include "api/InputAssistResult.h"
#include "api/WebDocResult.h"
#include "platform/DeploymentSettings.h"
#include "support/AwaitCompletion.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QThread>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

using DocOutcome = std::variant<FeishuDocResult, DomainError>;
using ImageOutcome = std::variant<GeneratedImageResult, DomainError>;
using AssistOutcome = std::variant<InputAssistResult, InputAssistError, DomainError>;

class ContentServices : public ClientTestBed {
 protected:
  void SetUp() override {
    ClientTestBed::SetUp();
    signIn(QStringLiteral("tok-1"), QStringLiteral("union-1"), QStringLiteral("acme"));
  }

  DocOutcome readDoc(const QString& url = QStringLiteral("https://doc/1")) {
    return awaitCompletion<DocOutcome>([&](auto done) { client->readFeishuDoc(url, done); })
        .value_or(DomainError());
  }

  // Runs the waits the client scheduled, moving the clock by each one's delay, until the
  // image task ends.
  ImageOutcome finishImageTask(const Completion<ImageOutcome>& outcome) {
    while (true) {
      EXPECT_TRUE(waitUntil([&] { return outcome.arrived() || !scheduled.isEmpty(); }));
      if (outcome.arrived() || scheduled.isEmpty()) break;
      auto [delay, step] = scheduled.takeFirst();
      EXPECT_EQ(delay, 2s);
      clock.advanceMSecs(delay.count());
      step();
    }
    return outcome.value().value_or(DomainError());
  }

  std::unique_ptr<ServerlessAPIClient> clientOn(ConfigManager& other) {
    return std::make_unique<ServerlessAPIClient>(other, keychain, *settings, *diagnostics, clock);
  }
};

TEST_F(ContentServices, DocumentReadPostsToTheNativeService) {
  fake.onAction(QStringLiteral("native_service"),
                FakeReply::envelope(QJsonObject{{"content", "正文"}, {"title", "标题"}}));
  EXPECT_EQ(std::get<FeishuDocResult>(readDoc(QStringLiteral("https://doc/1?a=b"))),
            (FeishuDocResult{"正文", "标题", 2}));

  const RecordedRequest request = fake.requestsFor(QStringLiteral("native_service")).value(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/");
  EXPECT_EQ(request.body, R"({"doc_url":"https://doc/1?a=b"})");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  expectCommonHeaders(request, "tok-1", "acme");

  const auto page = awaitCompletion<std::variant<WebDocResult, DomainError>>(
      [&](auto done) { client->readWebPage(QStringLiteral("https://web/p"), done); });
  ASSERT_TRUE(page);
  EXPECT_EQ(fake.requestsFor(QStringLiteral("native_service")).value(1).body,
            R"({"web_url":"https://web/p"})");
}

TEST_F(ContentServices, DocumentRepliesDecode) {
  struct Case {
    const char* name;
    FakeReply reply;
    DocOutcome expected;
  };
  const QList<Case> cases = {
      {"content at the top", FakeReply::json(QJsonObject{{"code", 0}, {"content", "abc"}}),
       FeishuDocResult{"abc", "未知文档", 3}},
      {"data with a char count",
       FakeReply::json(QJsonObject{{"code", 0},
                                   {"data", QJsonObject{{"content", "你好"}, {"char_count", 10}}}}),
       FeishuDocResult{"你好", "未知文档", 10}},
      {"characters, not UTF-16 units or code points",
       FakeReply::json(
           QJsonObject{{"code", 0}, {"data", QJsonObject{{"content", "😀👍🏽e\u0301"}}}}),
       FeishuDocResult{"😀👍🏽e\u0301", "未知文档", 3}},
      {"status is not looked at",
       FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{{"title", "t"}}}}, 500),
       FeishuDocResult{"", "t", 0}},
      {"code as text", FakeReply::json(QJsonObject{{"code", "0"}, {"content", "abc"}}),
       DomainError::client(-1, "未知错误")},
      {"code as text with msg", FakeReply::json(QJsonObject{{"code", "0"}, {"msg", "坏了"}}),
       DomainError::client(-1, "坏了")},
      {"failing code", FakeReply::failure(4003, QStringLiteral("无权限")),
       DomainError::client(4003, "无权限")},
      {"not JSON", FakeReply::raw(200, "<html>"), DomainError::client(-1, "响应解析失败")},
      {"no body", FakeReply::raw(200, {}), DomainError::client(-1, "响应解析失败")},
  };
  for (const Case& c : cases) {
    fake.onAction(QStringLiteral("native_service"), c.reply);
    EXPECT_EQ(readDoc(), c.expected) << c.name;
  }

  fake.onAction(QStringLiteral("native_service"),
                FakeReply::json(QJsonObject{{"code", 0}, {"content", "abc"}}));
  const auto page = awaitCompletion<std::variant<WebDocResult, DomainError>>(
      [&](auto done) { client->readWebPage(QStringLiteral("https://web/p"), done); });
  ASSERT_TRUE(page);
  EXPECT_EQ(std::get<WebDocResult>(*page), (WebDocResult{"abc", "网页内容", 3}));
}

TEST_F(ContentServices, DocumentReadWithoutABaseURLSendsNothing) {
  ConfigManager unusable(keychain, *settings, *diagnostics,
                         DeploymentSettings::pointingAt(QString()));
  const auto other = clientOn(unusable);
  const auto outcome = completionAtOnce<DocOutcome>(
      [&](auto done) { other->readFeishuDoc(QStringLiteral("https://doc/1"), done); });
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, DocOutcome(DomainError::client(0, "服务地址未配置")));
  EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(ContentServices, DocumentReadPassesATransportFailureOn) {
  fake.stop();
  const DocOutcome outcome = readDoc();
  ASSERT_TRUE(std::holds_alternative<DomainError>(outcome));
  EXPECT_TRUE(std::get<DomainError>(outcome).isTransport());
  EXPECT_FALSE(std::get<DomainError>(outcome).description.isEmpty());
}

TEST_F(ContentServices, ImageSubmissionReplies) {
  const QUrl oss(QStringLiteral("https://oss/i.png"));
  struct Case {
    const char* name;
    FakeReply reply;
    ImageOutcome expected;
  };
  const QList<Case> cases = {
      {"stored image", FakeReply::json(QJsonObject{{"oss_url", oss.toString()}}),
       GeneratedImageResult{"image/jpeg", oss, std::nullopt}},
      {"inline image",
       FakeReply::json(QJsonObject{{"image_base64", "aGk="}, {"mime_type", "image/png"}}),
       GeneratedImageResult{"image/png", std::nullopt, QByteArray("hi")}},
      {"detail wins over task id",
       FakeReply::json(QJsonObject{{"detail", "额度不足"}, {"taskId", "t1"}}, 402),
       DomainError::client(402, "额度不足")},
      {"detail on 200", FakeReply::json(QJsonObject{{"detail", "慢点"}}),
       DomainError::client(200, "慢点")},
      {"no image", FakeReply::json(QJsonObject{{"oss_url", "not a url"}}),
       DomainError::client(-5, "未返回有效图片结果")},
      {"no body", FakeReply::raw(200, {}), DomainError::client(-2, "服务无响应")},
      {"not JSON", FakeReply::raw(200, "oops"), DomainError::client(-3, "响应解析失败")},
      {"an array", FakeReply::json(QJsonArray{1}), DomainError::client(-3, "响应解析失败")},
  };
  for (const Case& c : cases) {
    fake.on("POST", QStringLiteral("/api/native/generate_image"), c.reply);
    const auto outcome = awaitCompletion<ImageOutcome>([&](auto done) {
      client->generateImage(QStringLiteral("union-1"), QStringLiteral("一只猫"), done);
    });
    ASSERT_TRUE(outcome) << c.name;
    EXPECT_EQ(*outcome, c.expected) << c.name;
  }

  const RecordedRequest request = fake.requests().value(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/native/generate_image");
  EXPECT_EQ(request.json(),
            (QJsonObject{{"union_id", "union-1"}, {"prompt", "一只猫"}, {"async_mode", true}}));
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  expectCommonHeaders(request, "tok-1", "acme");
}

TEST_F(ContentServices, ImageTaskIsPolledUntilItSucceeds) {
  fake.on("POST", QStringLiteral("/api/native/generate_image"),
          FakeReply::json(QJsonObject{{"taskId", "a/b?c"}, {"oss_url", "https://oss/ignored"}}));
  fake.on("GET", QStringLiteral("/api/native/generate_image/status/*"),
          QList<FakeReply>{
              FakeReply::json(QJsonObject{{"status", "pending"}}),
              FakeReply::raw(200, "not json"),
              FakeReply::json(QJsonObject{{"progress", 50}}),
              FakeReply::raw(502, {}),
              FakeReply::json(QJsonObject{{"status", "succeeded"}, {"image_base64", "aGk="}}),
          });
  Completion<ImageOutcome> outcome;
  client->generateImage(QStringLiteral("union-1"), QStringLiteral("p"), outcome.receiver());
  EXPECT_EQ(finishImageTask(outcome),
            ImageOutcome(GeneratedImageResult{"image/jpeg", std::nullopt, QByteArray("hi")}));

  QList<RecordedRequest> polls = fake.requests();
  polls.removeFirst();
  ASSERT_EQ(polls.size(), 5);
  for (const RecordedRequest& poll : polls) {
    EXPECT_EQ(poll.method, "GET");
    // The task id stays one path segment: its "/" and "?" cannot reach another resource.
    EXPECT_EQ(poll.path, "/api/native/generate_image/status/a/b?c");
    EXPECT_TRUE(poll.query.isEmpty());
    expectCommonHeaders(poll, "tok-1", "acme");
  }
}

TEST_F(ContentServices, ImageTaskEndsOnFailureOrAnEmptySuccess) {
  struct Case {
    const char* name;
    QJsonObject status;
    ImageOutcome expected;
  };
  const QList<Case> cases = {
      {"failed with its text",
       {{"status", "failed"}, {"error", "违规内容"}},
       DomainError::client(-7, "违规内容")},
      {"failed without text",
       {{"status", "failed"}, {"error", 3}},
       DomainError::client(-7, "图片生成失败，请稍后重试")},
      {"succeeded without image",
       {{"status", "succeeded"}},
       DomainError::client(-5, "未返回有效图片结果")},
  };
  for (const Case& c : cases) {
    fake.on("GET", QStringLiteral("/api/native/generate_image/status/t1"),
            FakeReply::json(c.status));
    Completion<ImageOutcome> outcome;
    client->pollImageGeneration(QStringLiteral("t1"), clock.nowMSecsSinceEpoch() + 10'000,
                                outcome.receiver());
    EXPECT_EQ(finishImageTask(outcome), c.expected) << c.name;
  }
}

TEST_F(ContentServices, ImageTaskTimesOutThreeHundredSecondsAfterTheTaskReply) {
  fake.on("POST", QStringLiteral("/api/native/generate_image"),
          FakeReply::json(QJsonObject{{"taskId", "t1"}}));
  fake.on("GET", QStringLiteral("/api/native/generate_image/status/t1"),
          FakeReply::json(QJsonObject{{"status", "pending"}}));
  Completion<ImageOutcome> outcome;
  client->generateImage(QStringLiteral("union-1"), QStringLiteral("p"), outcome.receiver());
  EXPECT_EQ(finishImageTask(outcome),
            ImageOutcome(DomainError::client(-6, "图片生成超时，请稍后重试")));
  // Polls at 0, 2, ..., 298 seconds; the attempt at 300 s ends the task without a request.
  EXPECT_EQ(fake.requests().size(), 1 + 150);
}

TEST_F(ContentServices, ImageRequestsThatMeet401WaitForTheNextSignIn) {
  fake.on(
      "POST", QStringLiteral("/api/native/generate_image"),
      QList<FakeReply>{FakeReply::unauthorized(), FakeReply::json(QJsonObject{{"taskId", "t1"}})});
  fake.on("GET", QStringLiteral("/api/native/generate_image/status/t1"),
          QList<FakeReply>{FakeReply::unauthorized(),
                           FakeReply::json(QJsonObject{{"status", "succeeded"},
                                                       {"oss_url", "https://oss/i.png"}})});
  Completion<ImageOutcome> outcome;
  client->generateImage(QStringLiteral("union-1"), QStringLiteral("p"), outcome.receiver());
  ASSERT_TRUE(waitUntil([&] { return client->pendingRequestCount() == 1; }));
  client->reloadTokenAndReplay();
  ASSERT_TRUE(
      waitUntil([&] { return client->pendingRequestCount() == 1 && fake.requests().size() == 3; }));
  EXPECT_FALSE(outcome.arrived());
  client->reloadTokenAndReplay();
  ASSERT_TRUE(outcome.wait());
  EXPECT_EQ(outcome.value(), ImageOutcome(GeneratedImageResult{
                                 "image/jpeg", QUrl("https://oss/i.png"), std::nullopt}));
  EXPECT_EQ(fake.requests().size(), 4);
}

TEST_F(ContentServices, PollReplayedAfterItsDeadlineEndsAtOnce) {
  fake.on("GET", QStringLiteral("/api/native/generate_image/status/t1"), FakeReply::unauthorized());
  Completion<ImageOutcome> outcome;
  client->pollImageGeneration(QStringLiteral("t1"), clock.nowMSecsSinceEpoch() + 5'000,
                              outcome.receiver());
  ASSERT_TRUE(waitUntil([&] { return client->pendingRequestCount() == 1; }));
  clock.advanceMSecs(5'000);
  client->reloadTokenAndReplay();
  ASSERT_TRUE(outcome.wait());
  EXPECT_EQ(outcome.value(), ImageOutcome(DomainError::client(-6, "图片生成超时，请稍后重试")));
  EXPECT_EQ(fake.requests().size(), 1);
}

TEST_F(ContentServices, QueuedImageRequestFailsWhenTheIdentityChanges) {
  fake.on("POST", QStringLiteral("/api/native/generate_image"), FakeReply::unauthorized());
  Completion<ImageOutcome> outcome;
  client->generateImage(QStringLiteral("union-1"), QStringLiteral("p"), outcome.receiver());
  ASSERT_TRUE(waitUntil([&] { return client->pendingRequestCount() == 1; }));
  client->failPendingForIdentityChange();
  ASSERT_TRUE(outcome.wait());
  EXPECT_EQ(outcome.value(), ImageOutcome(DomainError::client(401, "身份已变更，请求已放弃")));
  EXPECT_EQ(fake.requests().size(), 1);
}

TEST_F(ContentServices, AnImageRequestWhose401ArrivesAfterATenantSwitchFails) {
  fake.on("POST", QStringLiteral("/api/native/generate_image"),
          FakeReply::unauthorized().withDelay(300ms));
  fake.on("GET", QStringLiteral("/api/native/generate_image/status/t1"),
          FakeReply::unauthorized().withDelay(300ms));
  const std::pair<const char*, std::function<void(ServerlessAPIClient::GeneratedImageCompletion)>>
      requests[] = {
          {"submission",
           [this](auto done) {
             client->generateImage(QStringLiteral("union-1"), QStringLiteral("p"), done);
           }},
          {"status poll",
           [this](auto done) {
             client->pollImageGeneration(QStringLiteral("t1"), clock.nowMSecsSinceEpoch() + 60'000,
                                         done);
           }},
      };
  for (const auto& [name, start] : requests) {
    config->setTenantCode(QStringLiteral("acme"));
    const qsizetype sentBefore = fake.requests().size();
    std::optional<ImageOutcome> outcome;
    start([&](const ImageOutcome& o) { outcome = o; });
    ASSERT_TRUE(fake.waitForRequests(sentBefore + 1)) << name;
    config->setTenantCode(QStringLiteral("other"));
    client->failPendingForIdentityChange();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); })) << name;
    EXPECT_EQ(*outcome, ImageOutcome(DomainError::client(401, "身份已变更，请求已放弃"))) << name;
    EXPECT_EQ(client->pendingRequestCount(), 0) << name;
  }
}

TEST_F(ContentServices, ImageRequestsFailBeforeSendingWithoutAURL) {
  ConfigManager unusable(keychain, *settings, *diagnostics,
                         DeploymentSettings::pointingAt(QString()));
  const auto other = clientOn(unusable);
  EXPECT_EQ(completionAtOnce<ImageOutcome>([&](auto done) {
              other->generateImage(QStringLiteral("u"), QStringLiteral("p"), done);
            }),
            ImageOutcome(DomainError::client(-1, "URL 构造失败")));
  EXPECT_EQ(completionAtOnce<ImageOutcome>([&](auto done) {
              client->pollImageGeneration(QString(), clock.nowMSecsSinceEpoch() + 1'000, done);
            }),
            ImageOutcome(DomainError::client(-1, "URL 构造失败")));
  EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(ContentServices, ImageSubmissionPassesATransportFailureOn) {
  fake.stop();
  const auto outcome = awaitCompletion<ImageOutcome>(
      [&](auto done) { client->generateImage(QStringLiteral("u"), QStringLiteral("p"), done); });
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(std::holds_alternative<DomainError>(*outcome));
  EXPECT_TRUE(std::get<DomainError>(*outcome).isTransport());
}

TEST_F(ContentServices, InputAssistRequestAndResult) {
  fake.onAction(
      QStringLiteral("native_input_assist"),
      FakeReply::envelope(QJsonObject{
          {"intent", "poster"},
          {"matched_skill", "s1"},
          {"missing_fields", QJsonArray{QJsonObject{{"name", "city"}, {"label", ""}}}},
          {"panel", QJsonObject{{"skill", "s1"}, {"prefilled", QJsonObject{{"n", 3}}}}}}));
  struct Case {
    std::optional<QString> sessionId;
    QJsonObject body;
  };
  const QJsonArray caps{"param_panel"};
  const QList<Case> cases = {
      {QStringLiteral("sess-1"),
       {{"text", "海报"}, {"client_caps", caps}, {"session_id", "sess-1"}}},
      {QString(), {{"text", "海报"}, {"client_caps", caps}}},
      {std::nullopt, {{"text", "海报"}, {"client_caps", caps}}},
  };
  for (qsizetype i = 0; i < cases.size(); ++i) {
    const auto outcome = awaitCompletion<AssistOutcome>(
        [&](auto done) { client->inputAssist(QStringLiteral("海报"), cases[i].sessionId, done); });
    ASSERT_TRUE(outcome);
    const InputAssistResult& result = std::get<InputAssistResult>(*outcome);
    EXPECT_EQ(result.matchedSkill, "s1");
    EXPECT_EQ(result.missingFields, (QList<InputAssistMissingField>{{"city", "city"}}));
    ASSERT_TRUE(result.panel);
    EXPECT_EQ(result.panel->prefilled.value("n"), "3");

    const RecordedRequest request =
        fake.requestsFor(QStringLiteral("native_input_assist")).value(i);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.json(), cases[i].body) << i;
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    expectCommonHeaders(request, "tok-1", "acme");
  }
}

TEST_F(ContentServices, InputAssistFailures) {
  struct Case {
    const char* name;
    FakeReply reply;
    AssistOutcome expected;
  };
  const QList<Case> cases = {
      {"failing code without msg", FakeReply::json(QJsonObject{{"code", 1}}),
       InputAssistError::server("服务异常")},
      {"failing code with msg", FakeReply::failure(2, QStringLiteral("太长了")),
       InputAssistError::server("太长了")},
      {"401 is decoded like any reply", FakeReply::unauthorized(),
       InputAssistError::server("unauthorized")},
      {"not JSON", FakeReply::raw(200, "x"), InputAssistError::badResponse()},
      {"not an object", FakeReply::json(QJsonArray{}), InputAssistError::badResponse()},
  };
  for (const Case& c : cases) {
    fake.onAction(QStringLiteral("native_input_assist"), c.reply);
    const auto outcome = awaitCompletion<AssistOutcome>(
        [&](auto done) { client->inputAssist(QStringLiteral("t"), std::nullopt, done); });
    ASSERT_TRUE(outcome) << c.name;
    ASSERT_TRUE(std::holds_alternative<InputAssistError>(*outcome)) << c.name;
    EXPECT_EQ(std::get<InputAssistError>(*outcome), std::get<InputAssistError>(c.expected))
        << c.name;
  }
  EXPECT_EQ(client->pendingRequestCount(), 0);

  ConfigManager unusable(keychain, *settings, *diagnostics,
                         DeploymentSettings::pointingAt(QString()));
  const auto invalid = completionAtOnce<AssistOutcome>(
      [&](auto done) { clientOn(unusable)->inputAssist(QStringLiteral("t"), std::nullopt, done); });
  ASSERT_TRUE(invalid);
  EXPECT_EQ(std::get<InputAssistError>(*invalid), InputAssistError::invalidURL());

  fake.stop();
  const auto transport = awaitCompletion<AssistOutcome>(
      [&](auto done) { client->inputAssist(QStringLiteral("t"), std::nullopt, done); });
  ASSERT_TRUE(transport);
  EXPECT_TRUE(std::get<DomainError>(*transport).isTransport());
}

TEST_F(ContentServices, PresentationOutline) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::optional<QString> expected;
  };
  const QList<Case> cases = {
      {"outline", FakeReply::envelope(QJsonObject{{"outline", "# 大纲"}}),
       QStringLiteral("# 大纲")},
      {"status is not looked at",
       FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{{"outline", "x"}}}}, 404),
       QStringLiteral("x")},
      {"empty outline", FakeReply::envelope(QJsonObject{{"outline", ""}}), std::nullopt},
      {"outline not text", FakeReply::envelope(QJsonObject{{"outline", 1}}), std::nullopt},
      {"no data", FakeReply::envelope(), std::nullopt},
      {"code as text",
       FakeReply::json(QJsonObject{{"code", "0"}, {"data", QJsonObject{{"outline", "x"}}}}),
       std::nullopt},
      {"not JSON", FakeReply::raw(200, "x"), std::nullopt},
  };
  for (const Case& c : cases) {
    fake.on("GET", QStringLiteral("/api/native/ppt/outline/*"), c.reply);
    const auto outline = awaitCompletion<std::optional<QString>>(
        [&](auto done) { client->fetchPPTOutline(QStringLiteral("o 1/x"), done); });
    ASSERT_TRUE(outline) << c.name;
    EXPECT_EQ(*outline, c.expected) << c.name;
  }
  const RecordedRequest request = fake.requests().value(0);
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/api/native/ppt/outline/o 1/x");
  expectCommonHeaders(request, "tok-1", "acme");

  EXPECT_EQ(completionAtOnce<std::optional<QString>>(
                [&](auto done) { client->fetchPPTOutline(QString(), done); }),
            std::make_optional(std::optional<QString>()));
  EXPECT_EQ(fake.requests().size(), cases.size());

  fake.stop();
  EXPECT_EQ(awaitCompletion<std::optional<QString>>(
                [&](auto done) { client->fetchPPTOutline(QStringLiteral("o1"), done); }),
            std::make_optional(std::optional<QString>()));
}

TEST_F(ContentServices, SessionHandoff) {
  const auto ok = [](const char* sessionId, const char* title) {
    return HandoffResult(HandoffSession{sessionId, title});
  };
  // The code is the reply's status, or 0 when no request was answered.
  const auto failed = [](qint64 code, const char* reason) {
    return HandoffResult(DomainError::client(code, reason));
  };
  struct Case {
    const char* name;
    FakeReply reply;
    HandoffResult expected;
  };
  const QList<Case> cases = {
      {"new session", FakeReply::json(QJsonObject{{"session_id", "s2"}, {"title", "续聊"}}),
       ok("s2", "续聊")},
      {"id stands in", FakeReply::json(QJsonObject{{"id", "s1"}}, 201), ok("s1", "")},
      {"empty session id is not replaced",
       FakeReply::json(QJsonObject{{"session_id", ""}, {"id", "s1"}}),
       failed(200, "服务端没有返回新会话 id")},
      {"session id not text", FakeReply::json(QJsonObject{{"session_id", 5}, {"id", "s1"}}),
       ok("s1", "")},
      {"2xx without JSON", FakeReply::raw(200, "ok"), failed(200, "服务端没有返回新会话 id")},
      {"502 without body", FakeReply::raw(502, {}), failed(502, "服务端返回 502")},
      {"400 with detail", FakeReply::json(QJsonObject{{"detail", "报告不存在"}}, 400),
       failed(400, "报告不存在")},
      {"400 with empty detail", FakeReply::json(QJsonObject{{"detail", ""}}, 400),
       failed(400, "服务端返回 400")},
      {"401 is an ordinary failure", FakeReply::unauthorized(), failed(401, "服务端返回 401")},
  };
  for (const Case& c : cases) {
    fake.on("POST", QStringLiteral("/api/native/sessions/handoff"), c.reply);
    const auto result = awaitCompletion<HandoffResult>([&](auto done) {
      client->handoffSession(QStringLiteral("s0"), {QStringLiteral("r1")}, done);
    });
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(*result, c.expected) << c.name;
  }
  EXPECT_EQ(client->pendingRequestCount(), 0);
  const RecordedRequest request = fake.requests().value(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/native/sessions/handoff");
  EXPECT_EQ(request.json(),
            (QJsonObject{{"from_session_id", "s0"}, {"report_ids", QJsonArray{"r1"}}}));
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  expectCommonHeaders(request, "tok-1", "acme");

  ASSERT_TRUE(awaitCompletion<HandoffResult>(
      [&](auto done) { client->handoffSession(QStringLiteral("s0"), {}, done); }));
  EXPECT_EQ(fake.requests().last().json(), (QJsonObject{{"from_session_id", "s0"}}));

  const qsizetype sent = fake.requests().size();
  EXPECT_EQ(completionAtOnce<HandoffResult>([&](auto done) {
              client->handoffSession(QString(), {QStringLiteral("r1")}, done);
            }),
            failed(0, "这条链接没带来源会话"));
  ConfigManager unusable(keychain, *settings, *diagnostics,
                         DeploymentSettings::pointingAt(QString()));
  EXPECT_EQ(completionAtOnce<HandoffResult>([&](auto done) {
              clientOn(unusable)->handoffSession(QStringLiteral("s0"), {}, done);
            }),
            failed(0, "服务地址不可用"));
  EXPECT_EQ(fake.requests().size(), sent);

  fake.stop();
  const auto result = awaitCompletion<HandoffResult>(
      [&](auto done) { client->handoffSession(QStringLiteral("s0"), {}, done); });
  ASSERT_TRUE(result);
  ASSERT_FALSE(result->isOk());
  const DomainError& error = result->error();
  EXPECT_TRUE(error.isTransport());
  EXPECT_TRUE(error.description.startsWith("网络不通：")) << error.description.toStdString();
  EXPECT_GT(error.description.size(), QStringLiteral("网络不通：").size());
}

TEST_F(ContentServices, UserMemory) {
  const QJsonObject facts{{"city", "杭州"}};
  struct Case {
    const char* name;
    FakeReply reply;
    std::optional<QJsonObject> expected;
  };
  const QList<Case> cases = {
      {"core facts", FakeReply::envelope(QJsonObject{{"core_facts", facts}, {"other", 1}}), facts},
      {"whole data", FakeReply::envelope(QJsonObject{{"core_facts", "x"}, {"other", 1}}),
       QJsonObject{{"core_facts", "x"}, {"other", 1}}},
      {"status is not looked at", FakeReply::json(QJsonObject{{"code", 0}, {"data", facts}}, 500),
       facts},
      {"data not an object", FakeReply::envelope(QJsonArray{}), std::nullopt},
      {"failing code", FakeReply::failure(1, QStringLiteral("x")), std::nullopt},
      {"not JSON", FakeReply::raw(200, "x"), std::nullopt},
  };
  for (const Case& c : cases) {
    fake.onAction(QStringLiteral("user_memory_get"), c.reply);
    const auto result = awaitCompletion<std::optional<QJsonObject>>(
        [&](auto done) { client->fetchUserMemory(done); });
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(*result, c.expected) << c.name;
  }
  const RecordedRequest request = fake.requestsFor(QStringLiteral("user_memory_get")).value(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "{}");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  expectCommonHeaders(request, "tok-1", "acme");

  fake.stop();
  EXPECT_EQ(awaitCompletion<std::optional<QJsonObject>>(
                [&](auto done) { client->fetchUserMemory(done); }),
            std::make_optional(std::optional<QJsonObject>()));
}

TEST_F(ContentServices, WaitingForMemoryBlocksOnlyAWorkerThreadAndOnlyUntilItsDeadline) {
  fake.onAction(QStringLiteral("user_memory_get"), FakeReply::envelope(QJsonObject{{"a", 1}}));
  // The main thread delivers the reply: waiting there would never end, so it is refused.
  EXPECT_EQ(client->fetchUserMemoryWaiting(5s), std::nullopt);
  EXPECT_TRUE(fake.requests().isEmpty());

  std::atomic<bool> finished = false;
  std::optional<QJsonObject> facts;
  std::thread worker([&] {
    facts = client->fetchUserMemoryWaiting(5s);
    finished = true;
  });
  EXPECT_TRUE(waitUntil([&] { return finished.load(); }));
  worker.join();
  EXPECT_EQ(facts, (QJsonObject{{"a", 1}}));

  fake.onAction(QStringLiteral("user_memory_get"),
                FakeReply::envelope(QJsonObject{{"a", 2}}).withDelay(2s));
  finished = false;
  std::thread slow([&] {
    facts = client->fetchUserMemoryWaiting(50ms);
    finished = true;
  });
  EXPECT_TRUE(waitUntil([&] { return finished.load(); }));
  slow.join();
  EXPECT_EQ(facts, std::nullopt);
  // The late reply still completes without harm.
  EXPECT_TRUE(fake.waitForAction(QStringLiteral("user_memory_get"), 2));
}

}  // namespace
