#include "ClientTestBed.h"

#include "api/DiagnosticUploadToken.h"
#include "core/DiagnosticContextService.h"
#include "platform/BuildInfo.h"
#include "platform/DeploymentSettings.h"
#include "support/AwaitCompletion.h"

namespace {

using Response = ServerlessAPIClient::Response;
using Token = std::optional<DiagnosticUploadToken>;
using LogId = std::optional<QString>;

Response diagnosticReply(const QByteArray& bytes, int status = 200) {
  return {status, bytes, std::nullopt};
}

TEST(DiagnosticUploadDecoders, Token) {
  struct Case {
    const char* name;
    Response response;
    Token expected;
  };
  const QList<Case> cases = {
      {"every key",
       diagnosticReply(
           R"({"code":0,"data":{"upload_url":"https://oss/put","object_key":"diag/1.zip","expires_at":1700000000}})"),
       DiagnosticUploadToken{"https://oss/put", "diag/1.zip", 1700000000}},
      {"no expiry", diagnosticReply(R"({"code":0,"data":{"upload_url":"","object_key":""}})"),
       DiagnosticUploadToken{"", "", 0}},
      {"expiry as text",
       diagnosticReply(R"({"code":0,"data":{"upload_url":"u","object_key":"k","expires_at":"1"}})"),
       DiagnosticUploadToken{"u", "k", 0}},
      {"status 500 read by its body",
       diagnosticReply(R"({"code":0,"data":{"upload_url":"u","object_key":"k"}})", 500),
       DiagnosticUploadToken{"u", "k", 0}},
      {"no object key", diagnosticReply(R"({"code":0,"data":{"upload_url":"u"}})"), std::nullopt},
      {"data a list", diagnosticReply(R"({"code":0,"data":[]})"), std::nullopt},
      {"failing code", diagnosticReply(R"({"code":1,"data":{"upload_url":"u","object_key":"k"}})"),
       std::nullopt},
      {"not JSON", diagnosticReply("<html>"), std::nullopt},
      {"transport failure", {0, {}, QStringLiteral("Connection refused")}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ServerlessAPIClient::decodeDiagnosticUploadToken(c.response), c.expected) << c.name;
}

TEST(DiagnosticUploadDecoders, Report) {
  struct Case {
    const char* name;
    Response response;
    LogId expected;
  };
  const QList<Case> cases = {
      {"log id", diagnosticReply(R"({"code":0,"data":{"log_id":"L-1"}})"), QString("L-1")},
      {"empty log id", diagnosticReply(R"({"code":0,"data":{"log_id":""}})"), QString("")},
      {"empty data", diagnosticReply(R"({"code":0,"data":{}})"), std::nullopt},
      {"log id a number", diagnosticReply(R"({"code":0,"data":{"log_id":1}})"), std::nullopt},
      {"failing code", diagnosticReply(R"({"code":1,"data":{"log_id":"L-1"}})"), std::nullopt},
      {"no body", diagnosticReply({}), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ServerlessAPIClient::decodeDiagnosticReport(c.response), c.expected) << c.name;
}

class DiagnosticUpload : public ClientTestBed {
 protected:
  void SetUp() override {
    ClientTestBed::SetUp();
    signIn(QStringLiteral("tok-1"), QStringLiteral("union-1"), QStringLiteral("acme"));
  }

  Token token() {
    return awaitCompletion<Token>([&](auto done) {
             client->requestDiagnosticUploadToken("diag-20240501.zip", 123456, done);
           })
        .value_or(Token());
  }
  LogId report() {
    return awaitCompletion<LogId>(
               [&](auto done) { client->reportDiagnosticUpload("diag/1.zip", 123456, done); })
        .value_or(LogId());
  }

  void expectCommonRequest(const RecordedRequest& request) const {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    expectCommonHeaders(request, "tok-1", "acme");
  }
};

TEST_F(DiagnosticUpload, BothRequestsDescribeTheInstallation) {
  fake.onAction("diagnostic_upload_token",
                FakeReply::envelope(QJsonObject{{"upload_url", "https://oss/put"},
                                                {"object_key", "diag/1.zip"},
                                                {"expires_at", 1700000000}}));
  fake.onAction("report_diagnostic_upload", FakeReply::envelope(QJsonObject{{"log_id", "L-9"}}));
  EXPECT_EQ(token(), (DiagnosticUploadToken{"https://oss/put", "diag/1.zip", 1700000000}));
  EXPECT_EQ(report(), QString("L-9"));

  const DiagnosticContextService& context = *diagnostics;
  const RecordedRequest announce = fake.requestsFor("diagnostic_upload_token").value(0);
  expectCommonRequest(announce);
  EXPECT_EQ(announce.json(), (QJsonObject{{"file_name", "diag-20240501.zip"},
                                          {"file_size", 123456},
                                          {"install_id", context.installId()},
                                          {"version", BuildInfo::shortVersion()},
                                          {"os_version", context.macosVersion()},
                                          {"os_arch", "macOS"}}));
  const RecordedRequest stored = fake.requestsFor("report_diagnostic_upload").value(0);
  expectCommonRequest(stored);
  EXPECT_EQ(stored.json(), (QJsonObject{{"object_key", "diag/1.zip"},
                                        {"file_size", 123456},
                                        {"install_id", context.installId()},
                                        {"session_id", context.appSessionId()},
                                        {"version", BuildInfo::shortVersion()},
                                        {"os_version", context.macosVersion()},
                                        {"os_arch", "macOS"}}));
  EXPECT_FALSE(context.installId().isEmpty());
  EXPECT_FALSE(context.appSessionId().isEmpty());
}

TEST_F(DiagnosticUpload, FailuresGiveNone) {
  const QList<FakeReply> replies = {FakeReply::failure(1, "no"), FakeReply::unauthorized(),
                                    FakeReply::raw(500, "<html/>", "text/html")};
  for (const FakeReply& reply : replies) {
    fake.onAction("diagnostic_upload_token", reply);
    fake.onAction("report_diagnostic_upload", reply);
    EXPECT_EQ(token(), std::nullopt) << reply.body.constData();
    EXPECT_EQ(report(), std::nullopt) << reply.body.constData();
  }
  fake.stop();
  EXPECT_EQ(token(), std::nullopt);
  EXPECT_EQ(report(), std::nullopt);
}

TEST_F(DiagnosticUpload, WithoutAUsableBaseURLNothingIsSent) {
  ConfigManager unusable(keychain, *settings, *diagnostics,
                         DeploymentSettings::pointingAt("not a url"));
  ServerlessAPIClient other(unusable, keychain, *settings, *diagnostics, clock);
  EXPECT_EQ(completionAtOnce<Token>(
                [&](auto done) { other.requestDiagnosticUploadToken("f.zip", 1, done); }),
            std::make_optional(Token()));
  EXPECT_EQ(completionAtOnce<LogId>([&](auto done) { other.reportDiagnosticUpload("k", 1, done); }),
            std::make_optional(LogId()));
  EXPECT_TRUE(fake.requests().isEmpty());
}

}  // namespace
