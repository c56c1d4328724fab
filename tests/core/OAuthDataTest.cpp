#include "core/OAuthData.h"

#include "core/JsonRead.h"

#include <gtest/gtest.h>

namespace {

QJsonObject parse(const char* json) {
  return JsonRead::parseObject(json).value();
}

TEST(OAuthData, DecodesWithOptionalKeysMissingOrNull) {
  const auto data = OAuthData::fromJson(parse(R"({"device_id":"d","device_token":"t",
      "user_union_id":"u","user_name":"n","tenant_name":null,"extra":1})"));
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, (OAuthData{"d", "t", "u", "n", std::nullopt, std::nullopt}));

  const auto full = OAuthData::fromJson(parse(R"({"device_id":"d","device_token":"t",
      "user_union_id":"","user_name":"n","avatar_url":"https://a/x.png","tenant_name":"T"})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->userUnionId, "");
  EXPECT_EQ(full->avatarURL, QString("https://a/x.png"));
  EXPECT_EQ(full->tenantName, QString("T"));
}

TEST(OAuthData, RejectsMissingOrWrongTypedKeys) {
  const char* cases[] = {
      R"({"device_id":"d","device_token":"t","user_union_id":"u"})",
      R"({"device_id":"d","device_token":"t","user_union_id":"u","user_name":null})",
      R"({"device_id":1,"device_token":"t","user_union_id":"u","user_name":"n"})",
      R"({"device_token":"t","user_union_id":"u","user_name":"n"})",
      R"({"device_id":"d","device_token":"t","user_union_id":"u","user_name":"n","avatar_url":5})",
      R"({"device_id":"d","device_token":"t","user_union_id":"u","user_name":"n",
          "tenant_name":{}})",
  };
  for (const char* json : cases) EXPECT_FALSE(OAuthData::fromJson(parse(json))) << json;
}

TEST(OAuthData, EncodesOptionalKeysOnlyWithAValue) {
  const OAuthData data{"d", "t", "u", "n", std::nullopt, QString("T")};
  const QJsonObject json = data.toJson();
  EXPECT_EQ(json, parse(R"({"device_id":"d","device_token":"t","user_union_id":"u",
      "user_name":"n","tenant_name":"T"})"));
  EXPECT_EQ(OAuthData::fromJson(json), data);
}

}  // namespace
