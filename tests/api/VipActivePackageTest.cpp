#include "api/VipActivePackage.h"
#include "api/VipPackageFetchOutcome.h"

#include "core/JsonRead.h"

#include <gtest/gtest.h>

namespace {

std::optional<VipActivePackage> decode(const char* json) {
  return VipActivePackage::fromJson(JsonRead::parseObject(json).value());
}

TEST(VipActivePackage, ReadsCamelCaseKeys) {
  EXPECT_EQ(decode(R"({"id":3,"packageName":"专业版","level":2,"effectiveEnd":"2025-01-01",
                      "image":"https://img/p.png","extra":1})"),
            (VipActivePackage{3, "专业版", 2, "2025-01-01", QString("https://img/p.png")}));
}

TEST(VipActivePackage, LevelAndImageMayBeMissingOrNull) {
  const VipActivePackage bare{3, "基础版", std::nullopt, "2025-01-01", std::nullopt};
  EXPECT_EQ(decode(R"({"id":3,"packageName":"基础版","effectiveEnd":"2025-01-01"})"), bare);
  EXPECT_EQ(decode(R"({"id":3,"packageName":"基础版","effectiveEnd":"2025-01-01",
                      "level":null,"image":null})"),
            bare);
}

TEST(VipActivePackage, ReadsSixtyFourBitNumbersExactly) {
  EXPECT_EQ(decode(R"({"id":4611686018427387905,"packageName":"p",
                      "level":-9223372036854775807,"effectiveEnd":"e"})"),
            (VipActivePackage{4611686018427387905, "p", -9223372036854775807, "e", {}}));
}

TEST(VipActivePackage, MissingOrMistypedValuesFail) {
  for (const char* json : {
           R"({"packageName":"p","effectiveEnd":"e"})",
           R"({"id":"3","packageName":"p","effectiveEnd":"e"})",
           R"({"id":3.5,"packageName":"p","effectiveEnd":"e"})",
           R"({"id":9223372036854775808,"packageName":"p","effectiveEnd":"e"})",
           R"({"id":null,"packageName":"p","effectiveEnd":"e"})",
           R"({"id":3,"effectiveEnd":"e"})",
           R"({"id":3,"packageName":"p"})",
           R"({"id":3,"package_name":"p","effective_end":"e"})",
           R"({"id":3,"packageName":"p","effectiveEnd":"e","level":"2"})",
           R"({"id":3,"packageName":"p","effectiveEnd":"e","image":5})",
       })
    EXPECT_FALSE(decode(json)) << json;
}

TEST(VipPackageFetchOutcome, EqualWhenSameCaseAndPayload) {
  const VipActivePackage package{1, "p", std::nullopt, "e", std::nullopt};
  EXPECT_EQ(VipPackageFetchOutcome::none(), VipPackageFetchOutcome::none());
  EXPECT_EQ(VipPackageFetchOutcome::failed("x"), VipPackageFetchOutcome::failed("x"));
  EXPECT_NE(VipPackageFetchOutcome::failed("x"), VipPackageFetchOutcome::failed("y"));
  EXPECT_EQ(VipPackageFetchOutcome::package(package), VipPackageFetchOutcome::package(package));
  EXPECT_NE(VipPackageFetchOutcome::package(package), VipPackageFetchOutcome::none());
  EXPECT_NE(VipPackageFetchOutcome::failed(""), VipPackageFetchOutcome::none());
}

}  // namespace
