#include "chat/sessions/MessageRating.h"

#include "HistoryTestBed.h"

#include <memory>

namespace {

class MessageRatingTest : public HistoryTestBed {
 protected:
  void SetUp() override {
    HistoryTestBed::SetUp();
    rating = std::make_unique<MessageRating>(*client, session, shownMessages());
    shown = {ChatMessage::make("q1", ChatMessage::Role::user, "问", false),
             answerWith("a1", "srv-a1")};
  }

  static ChatMessage answerWith(const QString& id, const std::optional<QString>& serverId,
                                int value = 0) {
    ChatMessage message = ChatMessage::make(id, ChatMessage::Role::assistant, "答", false);
    message.serverMsgId = serverId;
    message.rating = value;
    return message;
  }

  int shownRating() const { return shown.last().rating; }

  std::unique_ptr<MessageRating> rating;
};

TEST_F(MessageRatingTest, APressShowsAtOnceAndThePressAgainClears) {
  fake.on("POST", "/api/native/messages/srv-a1/rating", FakeReply::raw(204, {}));
  const struct {
    int before;
    int chosen;
    int after;
  } cases[] = {{0, 1, 1}, {1, 1, 0}, {1, -1, -1}, {-1, -1, 0}, {0, -1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 then %2").arg(c.before).arg(c.chosen).toStdString());
    shown.last().rating = c.before;
    const qsizetype sent = fake.requests().size();
    rating->rateMessage("a1", "sess-1234-abcd", c.chosen);
    EXPECT_EQ(shownRating(), c.after) << "shown before the reply";
    ASSERT_TRUE(fake.waitForRequests(sent + 1));
    const RecordedRequest request = fake.requests().last();
    EXPECT_EQ(request.json(), (QJsonObject{{"session_id", "sess-1234-abcd"}, {"rating", c.after}}));
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    expectCommonHeaders(request, "token-1", {});
    drainMainQueue();
    EXPECT_EQ(shownRating(), c.after) << "a 204 keeps it";
  }
}

TEST_F(MessageRatingTest, ARefusedRatingIsTakenBack) {
  const struct {
    const char* name;
    FakeReply reply;
  } cases[] = {{"a 500", FakeReply::raw(500, "err")},
               {"a 400", FakeReply::json(QJsonObject{{"code", 1}}, 400)},
               {"no reply in time", FakeReply::raw(204, {}).withDelay(std::chrono::seconds(3))}};
  rating = std::make_unique<MessageRating>(*client, session, shownMessages(),
                                           std::chrono::milliseconds(200));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.on("POST", "/api/native/messages/srv-a1/rating", c.reply);
    shown.last().rating = -1;
    rating->rateMessage("a1", "sess-1234-abcd", 1);
    EXPECT_EQ(shownRating(), 1);
    ASSERT_TRUE(waitUntil([this] { return shownRating() == -1; }));
  }
}

TEST_F(MessageRatingTest, ARevertFindsNothingOnceTheMessageLeftTheList) {
  fake.on("POST", "/api/native/messages/srv-a1/rating", FakeReply::raw(500, "err"));
  rating->rateMessage("a1", "sess-1234-abcd", 1);
  ASSERT_TRUE(fake.waitForRequests(1));
  const int writes = shownWrites;
  shown = {answerWith("a2", "srv-a2", 1)};
  drainMainQueue();
  ASSERT_TRUE(
      waitUntil([this, writes] { return shownWrites > writes || fake.requests().size() == 1; }));
  drainMainQueue();
  EXPECT_EQ(shown.size(), 1);
  EXPECT_EQ(shownRating(), 1);
  EXPECT_EQ(shownWrites, writes);
}

TEST_F(MessageRatingTest, AMessageWithoutAServerIdIsLeftAlone) {
  for (const std::optional<QString>& serverId :
       {std::optional<QString>(), std::optional<QString>("")}) {
    shown = {answerWith("a1", serverId)};
    rating->rateMessage("a1", "sess-1234-abcd", 1);
    rating->rateMessage("unknown", "sess-1234-abcd", 1);
    EXPECT_EQ(shownRating(), 0);
  }
  drainMainQueue();
  EXPECT_TRUE(fake.requests().isEmpty());
  EXPECT_EQ(shownWrites, 0);
}

TEST_F(MessageRatingTest, TheServerIdIsOnePathSegment) {
  fake.on("POST", "/api/native/messages/*", FakeReply::raw(204, {}));
  shown = {answerWith("a1", "../../sessions/x?y=1")};
  rating->rateMessage("a1", "sess-1234-abcd", 1);
  ASSERT_TRUE(fake.waitForRequests(1));
  EXPECT_EQ(fake.requests().first().path, "/api/native/messages/../../sessions/x?y=1/rating");
  EXPECT_TRUE(fake.requests().first().query.isEmpty());
}

}  // namespace
