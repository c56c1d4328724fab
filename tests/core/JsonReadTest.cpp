#include "core/JsonRead.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QJsonObject sample() {
  return JsonRead::parseObject(R"({"zero":0,"text_zero":"0","half":0.5,"big":1e300,"neg":-3,
      "yes":true,"name":"n","obj":{},"list":["a","b"],"mixed":["a",1],"null":null})")
      .value();
}

TEST(JsonRead, AValueOfAnotherTypeCountsAsMissing) {
  const QJsonObject o = sample();
  EXPECT_EQ(JsonRead::integer(o, "zero"), 0);
  EXPECT_EQ(JsonRead::integer(o, "neg"), -3);
  EXPECT_FALSE(JsonRead::integer(o, "text_zero"));
  EXPECT_FALSE(JsonRead::integer(o, "half"));
  EXPECT_FALSE(JsonRead::integer(o, "big"));
  EXPECT_FALSE(JsonRead::integer(o, "null"));
  EXPECT_EQ(JsonRead::number(o, "half"), 0.5);
  EXPECT_EQ(JsonRead::boolean(o, "yes"), true);
  EXPECT_FALSE(JsonRead::boolean(o, "zero"));
  EXPECT_EQ(JsonRead::string(o, "name"), QString("n"));
  EXPECT_FALSE(JsonRead::string(o, "zero"));
  EXPECT_EQ(JsonRead::stringOr(o, "missing", "x"), "x");
  EXPECT_TRUE(JsonRead::object(o, "obj"));
  EXPECT_FALSE(JsonRead::object(o, "list"));
  EXPECT_EQ(JsonRead::stringList(o, "list"), QStringList({"a", "b"}));
  EXPECT_FALSE(JsonRead::stringList(o, "mixed"));
}

TEST(JsonRead, ParseObjectAcceptsOnlyObjects) {
  EXPECT_TRUE(JsonRead::parseObject("{}"));
  for (const char* bytes : {"", "[]", "1", "\"s\"", "{", "null"})
    EXPECT_FALSE(JsonRead::parseObject(bytes)) << bytes;
  EXPECT_EQ(std::get<QJsonObject>(JsonRead::parseObjectOrWhy(R"({"a":1})", "no")),
            QJsonObject({{"a", 1}}));
  EXPECT_EQ(std::get<QString>(JsonRead::parseObjectOrWhy("[]", "no")), "no");
  const auto broken = JsonRead::parseObjectOrWhy("{", "no");
  ASSERT_TRUE(std::holds_alternative<QString>(broken));
  EXPECT_NE(std::get<QString>(broken), "no");
  EXPECT_FALSE(std::get<QString>(broken).isEmpty());
}

TEST(JsonRead, ALogTextShowsTextAsItIsAndTheRestAsCompactJson) {
  const struct {
    QJsonValue value;
    int precision;
    const char* text;
  } cases[] = {
      {"a \"b\"", 6, "a \"b\""},
      {QJsonObject{{"k", 1}}, 6, "{\"k\":1}"},
      {QJsonArray{"a", 1}, 6, "[\"a\",1]"},
      {1.0 / 3, 6, "0.333333"},
      {1.0 / 3, 17, "0.33333333333333331"},
      {1234567, 6, "1.23457e+06"},
      {true, 6, "true"},
      {QJsonValue::Null, 6, "null"},
      {QJsonValue::Undefined, 6, "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JsonRead::logText(c.value, c.precision), QString::fromUtf8(c.text)) << c.text;
}

}  // namespace
