#include "core/ServiceReplyBody.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceReplyBody, ReadsTheDataObjectAndTheFailureText) {
  EXPECT_EQ(ServiceReplyBody::dataObject(R"({"data":{"a":1}})")->value("a").toInt(), 1);
  for (const char* body : {"", "[1]", "not json", R"({"data":[1]})", R"({"msg":"x"})"})
    EXPECT_FALSE(ServiceReplyBody::dataObject(body)) << body;

  EXPECT_EQ(ServiceReplyBody::failureText(R"({"detail":"d","msg":"m"})"), QStringLiteral("d"));
  EXPECT_EQ(ServiceReplyBody::failureText(R"({"detail":3,"msg":"m"})"), QStringLiteral("m"));
  for (const char* body : {"", "<html>", R"({"code":1})"})
    EXPECT_FALSE(ServiceReplyBody::failureText(body)) << body;
}

}  // namespace
