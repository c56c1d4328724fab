#include "api/APIError.h"
#include "api/DomainError.h"
#include "api/FeishuAuthStatus.h"
#include "api/LarkQRPollResponse.h"
#include "api/LarkQRStartResponse.h"
#include "api/QRStartResponse.h"
#include "api/ServerlessAPIClient.h"
#include "api/Tenant.h"
#include "api/UserProfile.h"
#include "core/OAuthData.h"

#include <gtest/gtest.h>

namespace {

using Response = ServerlessAPIClient::Response;
template <typename T>
using APIResult = ServerlessAPIClient::APIResult<T>;

Response body(const QByteArray& bytes, int status = 200) {
  return {status, bytes, std::nullopt};
}
Response refused() {
  return {0, {}, QStringLiteral("Connection refused")};
}
const DomainError kRefused = DomainError::transport(QStringLiteral("Connection refused"));

template <typename T>
struct Case {
  const char* name;
  Response response;
  T expected;
};

template <typename T, typename Decode>
void expectAll(const QList<Case<T>>& cases, Decode decode) {
  for (const Case<T>& c : cases) EXPECT_EQ(decode(c.response), c.expected) << c.name;
}

TEST(SignInDecoders, SendCodeReply) {
  const QList<Case<APIResult<std::monostate>>> cases = {
      {"success", body(R"({"code":0})"), std::monostate()},
      {"status 500 read by its body", body(R"({"code":0})", 500), std::monostate()},
      {"failing code without msg", body(R"({"code":1})"),
       APIError::serverError(QStringLiteral("验证码发送失败"))},
      {"empty msg", body(R"({"code":1,"msg":""})"), APIError::serverError(QString())},
      {"msg", body(R"({"code":1,"msg":"发送太频繁"})"), APIError::serverError("发送太频繁")},
      {"code as text", body(R"({"code":"0"})"), APIError::serverError("验证码发送失败")},
      {"a list", body("[]"), APIError::invalidResponse()},
      {"not JSON", body("<html>"), APIError::invalidResponse()},
      {"no body", body({}), APIError::invalidResponse()},
      {"transport failure", refused(), kRefused},
  };
  expectAll(cases, &ServerlessAPIClient::decodeSendCodeReply);
  EXPECT_EQ(APIError::serverError("验证码发送失败").description(), "Server error: 验证码发送失败");
}

TEST(SignInDecoders, DeviceLogin) {
  const QList<Case<APIResult<OAuthData>>> cases = {
      {"every key",
       body(R"({"code":0,"data":{"device_id":"d1","device_token":"t1","user_union_id":"u1",
                "user_name":"张三","avatar_url":"https://a/1.png","tenant_name":"Acme"}})"),
       OAuthData{"d1", "t1", "u1", "张三", QString("https://a/1.png"), QString("Acme")}},
      {"without name and avatar",
       body(R"({"code":0,"data":{"device_id":"d1","device_token":"t1"}})"),
       OAuthData{"d1", "t1", "", "", std::nullopt, std::nullopt}},
      {"empty id and token, mistyped optional keys",
       body(R"({"code":0,"data":{"device_id":"","device_token":"","user_name":1,
                "avatar_url":null,"tenant_name":[]}})"),
       OAuthData{"", "", "", "", std::nullopt, std::nullopt}},
      {"no token", body(R"({"code":0,"data":{"device_id":"d1"}})"),
       APIError::serverError("登录失败")},
      {"no token, with msg", body(R"({"code":0,"msg":"缺少令牌","data":{"device_id":"d1"}})"),
       APIError::serverError("缺少令牌")},
      {"no data", body(R"({"code":0})"), APIError::serverError("登录失败")},
      {"data a list", body(R"({"code":0,"data":[]})"), APIError::serverError("登录失败")},
      {"failing code",
       body(R"({"code":2,"msg":"验证码错误","data":{"device_id":"d","device_token":"t"}})"),
       APIError::serverError("验证码错误")},
      {"a list", body(R"([{"code":0}])"), APIError::invalidResponse()},
      {"no body", body({}), APIError::invalidResponse()},
      {"transport failure", refused(), kRefused},
  };
  expectAll(cases, &ServerlessAPIClient::decodeDeviceLogin);
}

TEST(SignInDecoders, LarkQRStart) {
  const QList<Case<APIResult<LarkQRStartResponse>>> cases = {
      {"every key",
       body(
           R"({"code":0,"data":{"session_id":"s1","verification_url":"https://v","expires_in":300}})"),
       LarkQRStartResponse{"s1", "https://v", 300}},
      {"no expires_in",
       body(R"({"code":0,"data":{"session_id":"s1","verification_url":"https://v"}})"),
       LarkQRStartResponse{"s1", "https://v", 600}},
      {"expires_in as text",
       body(R"({"code":0,"data":{"session_id":"s1","verification_url":"u","expires_in":"300"}})"),
       LarkQRStartResponse{"s1", "u", 600}},
      {"no url", body(R"({"code":0,"data":{"session_id":"s1"}})"),
       APIError::serverError("启动扫码登录失败")},
      {"failing code with msg", body(R"({"code":5,"msg":"租户未开通"})"),
       APIError::serverError("租户未开通")},
      {"a list", body("[]"), APIError::serverError("启动扫码登录失败")},
      {"not JSON", body("oops"), APIError::serverError("启动扫码登录失败")},
      {"no body", body({}), APIError::serverError("启动扫码登录失败")},
      {"transport failure", refused(), kRefused},
  };
  expectAll(cases, &ServerlessAPIClient::decodeLarkQRStart);
}

TEST(SignInDecoders, LarkQRPoll) {
  const LarkQRPollResponse onlyStatus{"pending", {}, {}, {}, {}, {}, {}, {}};
  const QList<Case<APIResult<LarkQRPollResponse>>> cases = {
      {"only status", body(R"({"code":0,"data":{"status":"pending"}})"), onlyStatus},
      {"every key", body(R"({"code":0,"data":{"status":"success","device_token":"t","device_id":"d",
                "user_name":"n","user_union_id":"u","avatar_url":"a","tenant_name":"tn","error":""}})"),
       LarkQRPollResponse{"success", QString("t"), QString("d"), QString("n"), QString("u"),
                          QString("a"), QString("tn"), QString("")}},
      {"mistyped optional keys",
       body(R"({"code":0,"data":{"status":"pending","device_token":1,"error":null}})"), onlyStatus},
      {"no status", body(R"({"code":0,"data":{"device_id":"d"}})"), APIError::invalidResponse()},
      {"failing code with msg", body(R"({"code":2,"msg":"过期","data":{"status":"expired"}})"),
       APIError::invalidResponse()},
      {"no body", body({}), APIError::invalidResponse()},
      {"transport failure", refused(), kRefused},
  };
  expectAll(cases, &ServerlessAPIClient::decodeLarkQRPoll);
}

TEST(SignInDecoders, FeishuAppConfig) {
  const QList<Case<APIResult<QRStartResponse>>> cases = {
      {"app and brand", body(R"({"code":0,"data":{"app_id":"cli_1","brand":"lark"}})"),
       QRStartResponse{"cli_1", "lark"}},
      {"no brand", body(R"({"code":0,"data":{"app_id":"cli_1"}})"),
       QRStartResponse{"cli_1", "feishu"}},
      {"empty app id", body(R"({"code":0,"data":{"app_id":""}})"),
       APIError::serverError("获取应用配置失败")},
      {"failing code with msg", body(R"({"code":3,"msg":"未配置"})"),
       APIError::serverError("未配置")},
      {"a list", body("[]"), APIError::serverError("获取应用配置失败")},
      {"no body", body({}), APIError::serverError("获取应用配置失败")},
      {"transport failure", refused(), kRefused},
  };
  expectAll(cases, &ServerlessAPIClient::decodeFeishuAppConfig);
}

TEST(SignInDecoders, TenantList) {
  const QList<Case<QList<Tenant>>> cases = {
      {"an entry without name is left out",
       body(R"({"code":0,"data":{"tenants":[{"tenant_code":"a","tenant_name":"A"},
                {"tenant_code":"b"},{"tenant_code":"","tenant_name":""}]}})"),
       {Tenant{"a", "A"}, Tenant{"", ""}}},
      {"a number among objects",
       body(R"({"code":0,"data":{"tenants":[{"tenant_code":"a","tenant_name":"A"},1]}})"),
       {}},
      {"no tenants", body(R"({"code":0,"data":{}})"), {}},
      {"failing code",
       body(R"({"code":1,"data":{"tenants":[{"tenant_code":"a","tenant_name":"A"}]}})"),
       {}},
      {"not JSON", body("<html>"), {}},
      {"transport failure", refused(), {}},
  };
  expectAll(cases, &ServerlessAPIClient::decodeTenantList);
}

TEST(SignInDecoders, DataString) {
  const QList<Case<std::optional<QString>>> cases = {
      {"name", body(R"({"code":0,"data":{"tenant_name":"Acme"}})"), QString("Acme")},
      {"empty name", body(R"({"code":0,"data":{"tenant_name":""}})"), std::nullopt},
      {"not a string", body(R"({"code":0,"data":{"tenant_name":1}})"), std::nullopt},
      {"at the top level", body(R"({"code":0,"tenant_name":"Acme","data":{}})"), std::nullopt},
      {"failing code", body(R"({"code":1,"data":{"tenant_name":"Acme"}})"), std::nullopt},
      {"transport failure", refused(), std::nullopt},
  };
  expectAll(cases, [](const Response& response) {
    return ServerlessAPIClient::decodeDataString(response, QStringLiteral("tenant_name"));
  });
}

TEST(SignInDecoders, FeishuAuthStatus) {
  const FeishuAuthStatus failed{false, true};
  const QList<Case<FeishuAuthStatus>> cases = {
      {"authorised", body(R"({"code":0,"data":{"authorized":true}})"), {true, true}},
      {"Feishu not available",
       body(R"({"code":0,"data":{"authorized":false,"feishu_available":false}})"),
       {false, false}},
      {"availability not a Boolean",
       body(R"({"code":0,"data":{"authorized":true,"feishu_available":0}})"),
       {true, true}},
      {"no authorized", body(R"({"code":0,"data":{"feishu_available":false}})"), failed},
      {"authorized as text", body(R"({"code":0,"data":{"authorized":"true"}})"), failed},
      {"failing code", body(R"({"code":1,"data":{"authorized":true}})"), failed},
      {"transport failure", refused(), failed},
  };
  expectAll(cases, &ServerlessAPIClient::decodeFeishuAuthStatus);
}

TEST(SignInDecoders, UserProfile) {
  const QList<Case<UserProfile>> cases = {
      {"every key",
       body(R"({"code":0,"data":{"user_name":"张三","avatar_url":"https://a","tenant_cu":"cu"}})"),
       UserProfile{QString("张三"), QString("https://a"), QString("cu")}},
      {"empty avatar",
       body(R"({"code":0,"data":{"user_name":"张三","avatar_url":"","tenant_cu":"cu"}})"),
       UserProfile{QString("张三"), std::nullopt, QString("cu")}},
      {"empty data", body(R"({"code":0,"data":{}})"), UserProfile()},
      {"no data", body(R"({"code":0})"), UserProfile()},
      {"failing code", body(R"({"code":1,"data":{"user_name":"张三"}})"), UserProfile()},
      {"transport failure", refused(), UserProfile()},
  };
  expectAll(cases, &ServerlessAPIClient::decodeUserProfile);
}

TEST(SignInDecoders, KZQToken) {
  const QList<Case<std::optional<QString>>> cases = {
      {"token", body(R"({"code":0,"kzq_token":"k1"})"), QString("k1")},
      {"empty token", body(R"({"code":0,"kzq_token":""})"), QString("")},
      {"token under data", body(R"({"code":0,"data":{"kzq_token":"k1"}})"), std::nullopt},
      {"not a string", body(R"({"code":0,"kzq_token":1})"), std::nullopt},
      {"failing code", body(R"({"code":1,"kzq_token":"k1"})"), std::nullopt},
      {"transport failure", refused(), std::nullopt},
  };
  expectAll(cases, &ServerlessAPIClient::decodeKZQToken);
}

}  // namespace
