// Auth codes against the fake service: what is sent, each reply's bridge code and message, the
// refusals that send nothing, and that no character of a code reaches the log.
#include "features/clouddocs/CloudDocAuthCodes.h"
#include "features/clouddocs/CloudDocLinks.h"
#include "support/AwaitCompletion.h"
#include "support/ClientRig.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace {

const QString kPath = QStringLiteral("/api/docs/auth/code");

class CloudDocAuthCodesTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    client->setCachedToken(QStringLiteral("tok-doc"));
    config->setTenantCode(QStringLiteral("tenant-a"));
    codes = std::make_unique<CloudDocAuthCodes>(*client, *config, network);
  }
  CloudDocAuthResult fetch() {
    Completion<CloudDocAuthResult> done;
    codes->fetch(done.receiver());
    EXPECT_TRUE(waitUntil([&] { return done.arrived(); }));
    return done.value().value_or(CloudDocAuthError{});
  }
  static std::pair<QString, QString> bridgeTexts(const CloudDocAuthResult& result) {
    if (const auto* code = std::get_if<QString>(&result)) return {QStringLiteral("code"), *code};
    const auto& error = std::get<CloudDocAuthError>(result);
    return {error.bridgeCode(), error.bridgeMessage()};
  }

  QNetworkAccessManager network;
  std::unique_ptr<CloudDocAuthCodes> codes;
};

QJsonObject okBody(const QJsonValue& code) {
  return {{"code", 0}, {"msg", "ok"}, {"data", QJsonObject{{"code", code}}}};
}

TEST_F(CloudDocAuthCodesTest, EachReplyGivesTheCodeOrTheBridgesErrorAndMessage) {
  const QString sixteen = QStringLiteral("abcDEF0123-_xyzQ");
  const QString long128 = QString(128, u'a');
  const struct {
    const char* what;
    FakeReply reply;
    std::pair<QString, QString> expected;
  } cases[] = {
      {"16 characters", FakeReply::json(okBody(sixteen)), {"code", sixteen}},
      {"128 characters", FakeReply::json(okBody(long128)), {"code", long128}},
      {"15 characters",
       FakeReply::json(okBody(QString(15, u'a'))),
       {"bad_payload", "服务端返回的凭证格式不对"}},
      {"129 characters",
       FakeReply::json(okBody(QString(129, u'a'))),
       {"bad_payload", "服务端返回的凭证格式不对"}},
      {"a dot",
       FakeReply::json(okBody(QStringLiteral("abcdefgh.ijklmnop"))),
       {"bad_payload", "服务端返回的凭证格式不对"}},
      {"code as text",
       FakeReply::json(QJsonObject{{"code", "0"}, {"data", QJsonObject{{"code", sixteen}}}}),
       {"http_200", "服务端拒绝了这次请求"}},
      {"data without a code",
       FakeReply::json(QJsonObject{{"code", 0}, {"msg", "缺数据"}}),
       {"http_200", "缺数据"}},
      {"403 empty", FakeReply::raw(403, ""), {"http_403", "服务端拒绝了这次请求"}},
      {"500 with msg",
       FakeReply::json(QJsonObject{{"msg", "服务忙"}, {"message", "x"}}, 500),
       {"http_500", "服务忙"}},
  };
  LogCapture log(QStringLiteral("CloudDoc"));
  for (const auto& c : cases) {
    fake.on("POST", kPath, c.reply);
    EXPECT_EQ(bridgeTexts(fetch()), c.expected) << c.what;
  }
  const RecordedRequest sent = fake.requests().constLast();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_TRUE(sent.body.isEmpty());
  expectCommonHeaders(sent, "tok-doc", "tenant-a");
  EXPECT_FALSE(LogCapture::rawText().contains(sixteen.toUtf8()));
  EXPECT_FALSE(LogCapture::rawText().contains("tok-doc"));
  EXPECT_TRUE(log.messages().contains("换 code 形状异常 len=129"));
}

// A reply that keeps growing is cut off at the size cap and counts as no answer, however good
// its start.
TEST_F(CloudDocAuthCodesTest, AReplyPastTheSizeCapIsANetworkFailure) {
  const QByteArray start = R"({"code":0,"data":{"code":"abcDEF0123-_xyzQ"},"pad":")";
  fake.on("POST", kPath, FakeReply::raw(200, start + QByteArray(9 << 20, 'x') + "\"}"));
  EXPECT_EQ(bridgeTexts(fetch()).first, "network");
}

TEST_F(CloudDocAuthCodesTest, WithoutTokenOrTenantNothingIsSent) {
  client->setCachedToken(std::nullopt);
  config->setTenantCode(std::nullopt);
  EXPECT_EQ(bridgeTexts(fetch()),
            std::make_pair(QStringLiteral("not_logged_in"), QStringLiteral("客户端未登录")));
  client->setCachedToken(QStringLiteral("tok-doc"));
  EXPECT_EQ(bridgeTexts(fetch()).first, "no_tenant");
  EXPECT_TRUE(fake.requests().isEmpty());

  config->setTenantCode(QStringLiteral("tenant-a"));
  fake.stop();
  const auto [code, message] = bridgeTexts(fetch());
  EXPECT_EQ(code, "network");
  EXPECT_TRUE(message.startsWith("网络异常：")) << message.toStdString();
}

TEST(CloudDocLinksTest, PageAddressesIdsAndInWindowHosts) {
  const QUrl base(QStringLiteral("https://docs.velto.test/?from=app"));
  EXPECT_EQ(CloudDocLinks::pageURL(base, "D1", CloudDocAnchor{CloudDocAnchor::Kind::thread, "t9"})
                .toString(),
            "https://docs.velto.test/d/D1?from=app&thread=t9");
  EXPECT_EQ(CloudDocLinks::pageURL(base, "", std::nullopt), base);

  const QUrl site(QStringLiteral("https://docs.velto.test"));
  const struct {
    const char* url;
    std::optional<QString> id;
  } ids[] = {
      {"https://docs.velto.test/d/abc_1", QStringLiteral("abc_1")},
      {"https://DOCS.velto.test:8443/d/abc_1/?x=1", QStringLiteral("abc_1")},
      {"https://docs.velto.test/d/abc/more", std::nullopt},
      {"http://docs.velto.test/d/abc", std::nullopt},
      {"https://other.velto.test/d/abc", std::nullopt},
  };
  for (const auto& c : ids)
    EXPECT_EQ(CloudDocLinks::docIdFromURL(QUrl(c.url), site), c.id) << c.url;
  EXPECT_FALSE(CloudDocLinks::docIdFromURL(
      QUrl(QStringLiteral("https://docs.velto.test/d/") + QString(65, u'a')), site));

  const QStringList suffixes{"velto.cn", "feishu.cn", ".larksuite.com"};
  const struct {
    const char* url;
    bool stays;
  } hosts[] = {
      {"https://docs.velto.test/anything", true},
      {"https://velto.cn/x", true},
      {"https://app.FEISHU.cn/docx/1", true},
      {"https://x.larksuite.com/", true},
      {"https://evilfeishu.cn/", false},
      {"https://feishu.cn.evil.com/", false},
      {"https://example.com/", false},
  };
  for (const auto& c : hosts)
    EXPECT_EQ(CloudDocLinks::staysInWindow(QUrl(c.url), site, suffixes), c.stays) << c.url;
  EXPECT_TRUE(CloudDocLinks::bridgeScript(site)->contains("\"https://docs.velto.test\""));
  EXPECT_FALSE(CloudDocLinks::bridgeScript(QUrl()));
}

}  // namespace
