#include "chat/engine/ActionCardData.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QDateTime kCardArrival = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

std::optional<ActionCardData> cardFrom(const char* json) {
  return ActionCardData::fromJson(QJsonDocument::fromJson(QByteArray(json)).object(), kCardArrival);
}

TEST(ActionCardData, ButtonsNeedALabelAndAKindAndTakeDefaults) {
  const struct {
    const char* button;
    bool kept;
    std::function<void(const ActionCardData::ActionButton&)> check;
  } cases[] = {
      {R"({"label":"好","kind":"confirm"})", true,
       [](const ActionCardData::ActionButton& b) {
         EXPECT_EQ(b.style, "default");
         EXPECT_EQ(b.url, "");
         EXPECT_EQ(b.value, "");
         EXPECT_EQ(b.handleId, "");
         EXPECT_FALSE(b.remember);
         EXPECT_EQ(b.id.size(), 36);
       }},
      {R"({"label":"开","kind":"open_url","url":"https://a.example","value":"v",
           "handle_id":"h","style":"primary","remember":true})",
       true,
       [](const ActionCardData::ActionButton& b) {
         EXPECT_EQ(b.url, "https://a.example");
         EXPECT_EQ(b.value, "v");
         EXPECT_EQ(b.handleId, "h");
         EXPECT_EQ(b.style, "primary");
         EXPECT_TRUE(b.remember);
       }},
      {R"({"label":"x","kind":"reply","style":3,"remember":"yes","url":null})", true,
       [](const ActionCardData::ActionButton& b) {
         EXPECT_EQ(b.style, "default");
         EXPECT_FALSE(b.remember);
         EXPECT_EQ(b.url, "");
       }},
      {R"({"kind":"confirm"})", false, {}},
      {R"({"label":"","kind":"confirm"})", false, {}},
      {R"({"label":"x"})", false, {}},
      {R"({"label":"x","kind":7})", false, {}},
  };
  for (const auto& c : cases) {
    const std::optional<ActionCardData::ActionButton> button =
        ActionCardData::ActionButton::fromJson(QJsonDocument::fromJson(c.button).object());
    ASSERT_EQ(button.has_value(), c.kept) << c.button;
    if (button && c.check) c.check(*button);
  }
}

TEST(ActionCardData, CardKeepsValidButtonsInOrderAndNeedsOne) {
  const struct {
    const char* card;
    QStringList labels;  // empty: no card
  } cases[] = {
      {R"({"actions":[{"label":"a","kind":"reply"},{"label":"b"},3,{"label":"c","kind":"dismiss"}]})",
       {"a", "c"}},
      {R"({"actions":[{"label":"b"}]})", {}},
      {R"({"actions":[]})", {}},
      {R"({"actions":{"label":"a","kind":"reply"}})", {}},
      {R"({})", {}},
  };
  for (const auto& c : cases) {
    const std::optional<ActionCardData> card = cardFrom(c.card);
    ASSERT_EQ(card.has_value(), !c.labels.isEmpty()) << c.card;
    if (!card) continue;
    QStringList labels;
    for (const auto& button : card->actions) labels.append(button.label);
    EXPECT_EQ(labels, c.labels);
  }
}

TEST(ActionCardData, CardFieldsAndDefaults) {
  const std::optional<ActionCardData> bare = cardFrom(R"({"actions":[{"label":"a","kind":"reply"}],
      "title":5,"ttl_seconds":1.5,"repropose":"true"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->layout, "bar");
  EXPECT_EQ(bare->title, "");
  EXPECT_FALSE(bare->ttlSeconds);
  EXPECT_FALSE(bare->repropose);
  EXPECT_EQ(bare->receivedAt, kCardArrival);

  const std::optional<ActionCardData> full = cardFrom(R"({"actions":[{"label":"a","kind":"reply"}],
      "source":"cloud_pc","title":"t","message":"m","layout":"sheet","ttl_seconds":90,
      "repropose":true})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->source, "cloud_pc");
  EXPECT_EQ(full->title, "t");
  EXPECT_EQ(full->message, "m");
  EXPECT_EQ(full->layout, "sheet");
  EXPECT_EQ(full->ttlSeconds, 90);
  EXPECT_TRUE(full->repropose);
}

}  // namespace
