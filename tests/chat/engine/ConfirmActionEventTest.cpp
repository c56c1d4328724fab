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
