#include "chat/engine/ConfirmActionEvent.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QJsonObject confirmEvent(const char* text) {
  return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(ConfirmActionEventTest, ReadsTheCardWithDefaultsAndParameterTexts) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
  const auto card =
      ConfirmActionEvent::read(confirmEvent(R"({"handle_id":"h-1","high_risk":true,"ttl_seconds":60,
        "operation":{"service":"mail","subcommand":"send",
          "params":{"to":"a@b","n":3,"x":1.5,"ok":false,"none":null,"list":[1,"a"],"obj":{"k":"v"}}}})"),
                               now);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->handleId, "h-1");
  EXPECT_EQ(card->message, "需要确认才能继续这一步操作");
  EXPECT_EQ(card->service, "mail");
  EXPECT_EQ(card->subcommand, "send");
  const QMap<QString, QString> params = {{"to", "a@b"},          {"n", "3"},
                                         {"x", "1.5"},           {"ok", "false"},
                                         {"none", "null"},       {"list", R"([1,"a"])"},
                                         {"obj", R"({"k":"v"})"}};
  EXPECT_EQ(card->params, params);
  EXPECT_EQ(card->ttlSeconds, 60);
  EXPECT_TRUE(card->highRisk);
  EXPECT_EQ(card->receivedAt, now);
}

TEST(ConfirmActionEventTest, NeedsAHandleAndToleratesAMissingOperation) {
  const QDateTime now;
  EXPECT_FALSE(ConfirmActionEvent::read(confirmEvent(R"({"message":"x"})"), now));
  EXPECT_FALSE(ConfirmActionEvent::read(confirmEvent(R"({"handle_id":""})"), now));
  EXPECT_FALSE(ConfirmActionEvent::read(confirmEvent(R"({"handle_id":7})"), now));
  const auto bare = ConfirmActionEvent::read(
      confirmEvent(R"({"handle_id":"h","operation":"x","message":"去?"})"), now);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->message, "去?");
  EXPECT_TRUE(bare->service.isEmpty());
  EXPECT_TRUE(bare->params.isEmpty());
  EXPECT_FALSE(bare->ttlSeconds);
  EXPECT_FALSE(bare->highRisk);
}

}  // namespace

// A card's fingerprint is what its action means, not how the service spelled it: a JSON object
// is an unordered set of members, so the order of its keys, the spaces between tokens, a
// character written as an escape, a number written another way, and a member with no value
// against no member say the same action (a service's store may write any of these back
// differently from its stream). What the action would do differs with any value, the order of a
// list or a space inside a text.
TEST(ConfirmActionEventTest, TheFingerprintIsWhatTheActionMeans) {
  const auto fingerprintOf = [](const char* operation) {
    return ConfirmActionEvent::fingerprint(confirmEvent(operation));
  };
  const char* asked =
      R"({"service":"mail","subcommand":"send","params":{"to":"a b","cc":["x","y"],"n":100,"o":{"k":1,"j":2}}})";
  const struct {
    const char* name;
    const char* operation;
    bool same;
  } cases[] = {
      {"the keys in another order, at every depth",
       R"({"params":{"o":{"j":2,"k":1},"n":100,"cc":["x","y"],"to":"a b"},"subcommand":"send","service":"mail"})",
       true},
      {"spaces and line breaks between the tokens",
       "{ \"service\" : \"mail\" ,\n \"subcommand\" : \"send\" , \"params\" : { \"to\" : \"a b\" ,"
       " \"cc\" : [ \"x\" , \"y\" ] , \"n\" : 100 , \"o\" : { \"k\" : 1 , \"j\" : 2 } } }",
       true},
      {"a character written as an escape",
       R"({"service":"m\u0061il","subcommand":"send","params":{"to":"a b","cc":["x","y"],"n":100,"o":{"k":1,"j":2}}})",
       true},
      {"the number written as a decimal",
       R"({"service":"mail","subcommand":"send","params":{"to":"a b","cc":["x","y"],"n":1.0e2,"o":{"k":1,"j":2}}})",
       true},
      {"a member with no value beside them",
       R"({"service":"mail","subcommand":"send","params":{"to":"a b","cc":["x","y"],"n":100,"o":{"k":1,"j":2},"bcc":null}})",
       true},
      {"a space more inside a text",
       R"({"service":"mail","subcommand":"send","params":{"to":"a  b","cc":["x","y"],"n":100,"o":{"k":1,"j":2}}})",
       false},
      {"the list in another order",
       R"({"service":"mail","subcommand":"send","params":{"to":"a b","cc":["y","x"],"n":100,"o":{"k":1,"j":2}}})",
       false},
      {"another number",
       R"({"service":"mail","subcommand":"send","params":{"to":"a b","cc":["x","y"],"n":101,"o":{"k":1,"j":2}}})",
       false},
      {"a value inside a value",
       R"({"service":"mail","subcommand":"send","params":{"to":"a b","cc":["x","y"],"n":100,"o":{"k":1,"j":3}}})",
       false},
      {"another subcommand",
       R"({"service":"mail","subcommand":"draft","params":{"to":"a b","cc":["x","y"],"n":100,"o":{"k":1,"j":2}}})",
       false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fingerprintOf(c.operation) == fingerprintOf(asked), c.same) << c.name;

  // An action with no parameters: none given, none with no value, an empty set.
  const QString bare = fingerprintOf(R"({"service":"desk","subcommand":"lock"})");
  for (const char* same : {R"({"service":"desk","subcommand":"lock","params":null})",
                           R"({"service":"desk","subcommand":"lock","params":{}})",
                           R"({"service":"desk","subcommand":"lock","params":{"why":null}})"})
    EXPECT_EQ(fingerprintOf(same), bare) << same;
  // A card an earlier build kept without its fingerprint reads the same from its texts.
  ConfirmActionData kept{.handleId = "h", .service = "desk", .subcommand = "lock"};
  EXPECT_EQ(ConfirmActionEvent::fingerprint(kept), bare);
}
