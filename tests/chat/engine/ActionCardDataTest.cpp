#include "chat/engine/ActionCardData.h"

#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QDateTime kCardArrival = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

QJsonObject cardJson(const char* json) {
  return QJsonDocument::fromJson(QByteArray(json)).object();
}

std::optional<ActionCardData> cardFrom(const char* json) {
  return ActionCardData::parse(cardJson(json), kCardArrival);
}

QList<ActionCardData::ActionButton> buttonsOfKinds(const QStringList& kinds) {
  QList<ActionCardData::ActionButton> buttons;
  for (const QString& kind : kinds) {
    ActionCardData::ActionButton button;
    button.label = "b";
    button.kind = kind;
    buttons.append(button);
  }
  return buttons;
}

TEST(ActionCardData, ButtonsNeedALabelAndAKindAndTakeDefaults) {
  const struct {
    const char* button;
    bool kept;
    std::function<void(const ActionCardData::ActionButton&)> check;
  } cases[] = {
      {R"({"label":"好","kind":"confirm"})", true,
       [](const ActionCardData::ActionButton& b) {
         EXPECT_EQ(b.label, "好");
         EXPECT_EQ(b.kind, "confirm");
         EXPECT_EQ(b.style, "default");
         EXPECT_EQ(b.url, "");
         EXPECT_EQ(b.value, "");
         EXPECT_EQ(b.handleId, "");
         EXPECT_FALSE(b.remember);
         EXPECT_EQ(b.id.size(), 36);
       }},
      {R"({"label":"开","kind":"open_url","url":"https://a.example","value":"v",
           "handle_id":"h","style":"primary","remember":true,"id":"from-payload"})",
       true,
       [](const ActionCardData::ActionButton& b) {
         EXPECT_EQ(b.url, "https://a.example");
         EXPECT_EQ(b.value, "v");
         EXPECT_EQ(b.handleId, "h");
         EXPECT_EQ(b.style, "primary");
         EXPECT_TRUE(b.remember);
         EXPECT_NE(b.id, "from-payload");
       }},
      {R"({"label":"x","kind":"reply","style":3,"remember":"true","url":null,"value":1,
           "handle_id":["h"]})",
       true,
       [](const ActionCardData::ActionButton& b) {
         EXPECT_EQ(b.style, "default");
         EXPECT_FALSE(b.remember);
         EXPECT_EQ(b.url, "");
         EXPECT_EQ(b.value, "");
         EXPECT_EQ(b.handleId, "");
       }},
      {R"({"label":"x","kind":"reply","remember":1})", true,
       [](const ActionCardData::ActionButton& b) { EXPECT_FALSE(b.remember); }},
      {R"({"kind":"confirm"})", false, {}},
      {R"({"label":"","kind":"confirm"})", false, {}},
      {R"({"label":"x","kind":""})", false, {}},
      {R"({"label":"x"})", false, {}},
      {R"({"label":"x","kind":7})", false, {}},
      {R"({"label":null,"kind":"reply"})", false, {}},
  };
  for (const auto& c : cases) {
    const std::optional<ActionCardData::ActionButton> button =
        ActionCardData::ActionButton::parse(cardJson(c.button));
    ASSERT_EQ(button.has_value(), c.kept) << c.button;
    if (button && c.check) c.check(*button);
  }
}

TEST(ActionCardData, CardKeepsValidButtonsInOrderAndNeedsOne) {
  const struct {
    const char* card;
    QStringList labels;  // empty: no card
  } cases[] = {
      {R"({"actions":[{"label":"a","kind":"reply"},{"label":"b"},{"label":"c","kind":"dismiss"}]})",
       {"a", "c"}},
      {R"({"actions":[{"label":"b"},{"label":"c","kind":"confirm"}]})", {"c"}},
      {R"({"actions":[{"label":"b"}]})", {}},
      {R"({"actions":[]})", {}},
      {R"({"actions":{"label":"a","kind":"reply"}})", {}},
      {R"({"actions":["reply","confirm"]})", {}},
      // Not an array of objects as a whole, so no buttons at all.
      {R"({"actions":[{"label":"a","kind":"reply"},3]})", {}},
      {R"({"actions":null})", {}},
      {R"({"title":"t"})", {}},
      {R"({})", {}},
  };
  for (const auto& c : cases) {
    const std::optional<ActionCardData> card = cardFrom(c.card);
    ASSERT_EQ(card.has_value(), !c.labels.isEmpty()) << c.card;
    if (!card) continue;
    QStringList labels;
    for (const auto& button : card->actions) labels.append(button.label);
    EXPECT_EQ(labels, c.labels) << c.card;
  }
}

TEST(ActionCardData, CardFieldsTakeTheirValueOnlyWhenOfTheRightType) {
  const struct {
    const char* members;  // beside one valid button
    QString source;
    QString title;
    QString message;
    QString layout;
    std::optional<qint64> ttlSeconds;
    bool repropose;
  } cases[] = {
      {"", "", "", "", "bar", std::nullopt, false},
      {R"("source":"cloud_pc","title":"t","message":"m","layout":"sheet","ttl_seconds":90,
          "repropose":true)",
       "cloud_pc", "t", "m", "sheet", 90, true},
      {R"("layout":3)", "", "", "", "bar", std::nullopt, false},
      {R"("layout":"")", "", "", "", "", std::nullopt, false},
      {R"("ttl_seconds":"30")", "", "", "", "bar", std::nullopt, false},
      {R"("ttl_seconds":1.5)", "", "", "", "bar", std::nullopt, false},
      {R"("ttl_seconds":0)", "", "", "", "bar", 0, false},
      {R"("ttl_seconds":30.0)", "", "", "", "bar", 30, false},
      {R"("repropose":"true")", "", "", "", "bar", std::nullopt, false},
      {R"("repropose":1)", "", "", "", "bar", std::nullopt, false},
      {R"("source":null,"title":5,"message":{"m":1})", "", "", "", "bar", std::nullopt, false},
  };
  for (const auto& c : cases) {
    QByteArray json = R"({"actions":[{"label":"a","kind":"reply"}])";
    if (*c.members) json += QByteArray(",") + c.members;
    json += "}";
    const std::optional<ActionCardData> card = cardFrom(json.constData());
    ASSERT_TRUE(card) << json.constData();
    EXPECT_EQ(card->source, c.source) << json.constData();
    EXPECT_EQ(card->title, c.title) << json.constData();
    EXPECT_EQ(card->message, c.message) << json.constData();
    EXPECT_EQ(card->layout, c.layout) << json.constData();
    EXPECT_EQ(card->ttlSeconds, c.ttlSeconds) << json.constData();
    EXPECT_EQ(card->repropose, c.repropose) << json.constData();
    EXPECT_EQ(card->receivedAt, kCardArrival);
  }
}

TEST(ActionCardData, EveryParseGivesFreshButtonIds) {
  const QJsonObject json =
      cardJson(R"({"actions":[{"label":"a","kind":"reply"},{"label":"a","kind":"reply"}]})");
  const std::optional<ActionCardData> first = ActionCardData::parse(json, kCardArrival);
  const std::optional<ActionCardData> second = ActionCardData::parse(json, kCardArrival);
  ASSERT_TRUE(first && second);
  const QStringList ids = {first->actions[0].id, first->actions[1].id, second->actions[0].id,
                           second->actions[1].id};
  EXPECT_EQ(QSet<QString>(ids.cbegin(), ids.cend()).size(), 4) << ids.join(' ').toStdString();
}

TEST(ActionCardData, ReceiptTimeIsNowUnlessGiven) {
  const QDateTime before = QDateTime::currentDateTimeUtc();
  const std::optional<ActionCardData> card =
      ActionCardData::parse(cardJson(R"({"actions":[{"label":"a","kind":"reply"}]})"));
  const QDateTime after = QDateTime::currentDateTimeUtc();
  ASSERT_TRUE(card);
  EXPECT_LE(before, card->receivedAt);
  EXPECT_LE(card->receivedAt, after);
}

TEST(ActionCardData, ConfirmButtonIsTheExactKind) {
  const struct {
    QStringList kinds;
    bool hasConfirm;
  } cases[] = {
      {{"reply", "Confirm"}, false}, {{"reply", "confirm"}, true},     {{"confirm"}, true},
      {{"confirm "}, false},         {{"open_url", "dismiss"}, false}, {{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ActionCardData::hasConfirmButton(buttonsOfKinds(c.kinds)), c.hasConfirm)
        << c.kinds.join(',').toStdString();
  }
  const std::optional<ActionCardData> card =
      cardFrom(R"({"actions":[{"label":"a","kind":"reply"},{"label":"b","kind":"confirm"}]})");
  ASSERT_TRUE(card);
  EXPECT_TRUE(ActionCardData::hasConfirmButton(card->actions));
}

}  // namespace
