#include "chat/engine/DuplicateRoundVerdict.h"
#include "chat/engine/RoundDuplicate.h"

#include "platform/HttpStreamSocket.h"
#include "support/FakeService.h"
#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <memory>

namespace {

RoundDuplicate roundDuplicateOf(const QString& kind, std::optional<QString> pointsTo,
                                bool replay = false) {
  return RoundDuplicate{kind, std::move(pointsTo), replay};
}

std::optional<QJsonObject> roundStatusReply(const char* json) {
  return QJsonDocument::fromJson(json).object();
}

TEST(RoundDuplicate, HeadersDeclareADuplicate) {
  const struct {
    const char* name;
    QByteArray duplicate;
    QByteArray duplicateMsg;
    QByteArray replay;
    std::optional<RoundDuplicate> expected;
  } cases[] = {
      {"no header", "", "", "", std::nullopt},
      {"spaces and tabs only", " \t ", "m1", "1", std::nullopt},
      {"padded kind alone", "\tin_flight ", "", "", roundDuplicateOf("in_flight", std::nullopt)},
      {"padded message id", "in_flight", " \tmsg-42\t ", "",
       roundDuplicateOf("in_flight", "msg-42")},
      {"blank message id", "done", " \t", "", roundDuplicateOf("done", std::nullopt)},
      {"replay", "in_flight", "m1", "1", roundDuplicateOf("in_flight", "m1", true)},
      {"replay with a space behind", "in_flight", "m1", "1 ", roundDuplicateOf("in_flight", "m1")},
      {"replay with a space in front", "in_flight", "m1", " 1",
       roundDuplicateOf("in_flight", "m1")},
      {"replay true", "in_flight", "m1", "true", roundDuplicateOf("in_flight", "m1")},
      {"replay without a duplicate", "", "m1", "1", std::nullopt},
      {"line breaks are not padding", "\nx\r", "", "", roundDuplicateOf("\nx\r", std::nullopt)},
      {"kind kept as sent", "In_Flight", "", "", roundDuplicateOf("In_Flight", std::nullopt)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundDuplicate::fromHeaderValues(c.duplicate, c.duplicateMsg, c.replay), c.expected)
        << c.name;
  }
}

TEST(RoundDuplicate, ReadsTheHeadersOfAResponseWhateverTheirCase) {
  FakeService fake;
  ASSERT_TRUE(fake.start());
  const struct {
    const char* path;
    FakeReply reply;
    std::optional<RoundDuplicate> expected;
  } cases[] = {
      {"/plain", FakeReply::json(QJsonObject{}), std::nullopt},
      {"/conflict",
       FakeReply::raw(409, R"({"detail":"dup"})", "application/json")
           .withHeader("x-round-duplicate", "in_flight")
           .withHeader("X-ROUND-DUPLICATE-MSG", "msg-7")
           .withHeader("x-Round-Replay", "1"),
       roundDuplicateOf("in_flight", "msg-7", true)},
      {"/landed", FakeReply::json(QJsonObject{}).withHeader("X-Round-Duplicate", "done"),
       roundDuplicateOf("done", std::nullopt)},
  };
  for (const auto& c : cases) {
    fake.on("POST", c.path, c.reply);
    QNetworkRequest request(QUrl(fake.baseURL() + c.path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    HttpStreamSocket reply;
    reply.send(request, "POST", QByteArray("{}"));
    ASSERT_TRUE(waitUntil([&] { return reply.hasEnded(); })) << c.path;
    EXPECT_EQ(RoundDuplicate::parse(reply), c.expected) << c.path;
  }
}

TEST(DuplicateRoundVerdict, FollowsTheRoundStatusReply) {
  const RoundDuplicate inFlightTo = roundDuplicateOf("in_flight", "m-9");
  const RoundDuplicate inFlight = roundDuplicateOf("in_flight", std::nullopt);
  const RoundDuplicate finished = roundDuplicateOf("completed", "m-9");
  const struct {
    const char* name;
    RoundDuplicate duplicate;
    int httpStatus;
    std::optional<QJsonObject> reply;
    DuplicateRoundVerdict expected;
  } cases[] = {
      {"done", inFlight, 200, roundStatusReply(R"({"status":"done"})"),
       DuplicateRoundVerdict::landed()},
      {"error with text", inFlightTo, 200, roundStatusReply(R"({"status":"error","error":"boom"})"),
       DuplicateRoundVerdict::failed("boom")},
      {"aborted with empty text", finished, 200,
       roundStatusReply(R"({"status":"aborted","error":""})"), DuplicateRoundVerdict::failed()},
      {"error without text", inFlight, 200, roundStatusReply(R"({"status":"error","error":3})"),
       DuplicateRoundVerdict::failed()},
      {"in flight, latest is the one pointed to", inFlightTo, 200,
       roundStatusReply(R"({"status":"in_flight","latest_assistant":{"msg_id":"m-9"}})"),
       DuplicateRoundVerdict::landed()},
      {"in flight, another latest", inFlightTo, 200,
       roundStatusReply(R"({"status":"in_flight","latest_assistant":{"msg_id":"m-8"}})"),
       DuplicateRoundVerdict::waiting()},
      {"running, no latest", inFlightTo, 200, roundStatusReply(R"({"status":"running"})"),
       DuplicateRoundVerdict::waiting()},
      {"latest without an id string", inFlightTo, 200,
       roundStatusReply(R"({"status":"running","latest_assistant":{"msg_id":9}})"),
       DuplicateRoundVerdict::waiting()},
      {"in flight pointing nowhere", inFlight, 200,
       roundStatusReply(R"({"status":"running","latest_assistant":{"msg_id":"m-9"}})"),
       DuplicateRoundVerdict::waiting()},
      {"earlier round no longer in flight", finished, 200,
       roundStatusReply(R"({"status":"running"})"), DuplicateRoundVerdict::landed()},
      {"no reply, not in flight", finished, 0, std::nullopt, DuplicateRoundVerdict::landed()},
      {"no reply, in flight", inFlightTo, 0, std::nullopt, DuplicateRoundVerdict::waiting()},
      // Only a 200 reply names the status; the latest message counts whatever the status.
      {"error status on a 500", inFlightTo, 500,
       roundStatusReply(R"({"status":"error","error":"x"})"), DuplicateRoundVerdict::waiting()},
      {"done on a 502 with the latest", inFlightTo, 502,
       roundStatusReply(R"({"status":"done","latest_assistant":{"msg_id":"m-9"}})"),
       DuplicateRoundVerdict::landed()},
      {"status not a string", inFlightTo, 200, roundStatusReply(R"({"status":1})"),
       DuplicateRoundVerdict::waiting()},
  };
  for (const auto& c : cases) {
    const DuplicateRoundVerdict verdict =
        DuplicateRoundVerdict::judge(c.duplicate, c.httpStatus, c.reply);
    EXPECT_EQ(verdict, c.expected) << c.name << ": " << verdict.name().toStdString() << " "
                                   << verdict.reason().value_or("-").toStdString();
  }
}

TEST(DuplicateRoundVerdict, StatusReasonAndEquality) {
  EXPECT_EQ(DuplicateRoundVerdict::replyStatus(200, roundStatusReply(R"({"status":"in_flight"})")),
            "in_flight");
  EXPECT_EQ(DuplicateRoundVerdict::replyStatus(200, roundStatusReply(R"({"status":null})")),
            "unknown");
  EXPECT_EQ(DuplicateRoundVerdict::replyStatus(404, roundStatusReply(R"({"status":"done"})")),
            "unknown");
  EXPECT_EQ(DuplicateRoundVerdict::replyStatus(0, std::nullopt), "unknown");

  EXPECT_EQ(DuplicateRoundVerdict::failed(""), DuplicateRoundVerdict::failed());
  EXPECT_FALSE(DuplicateRoundVerdict::failed("").reason());
  EXPECT_NE(DuplicateRoundVerdict::failed("a"), DuplicateRoundVerdict::failed("b"));
  EXPECT_NE(DuplicateRoundVerdict::failed("a"), DuplicateRoundVerdict::failed());
  EXPECT_NE(DuplicateRoundVerdict::failed(), DuplicateRoundVerdict::waiting());
  EXPECT_EQ(DuplicateRoundVerdict::landed().name(), "landed");
  EXPECT_EQ(DuplicateRoundVerdict::waiting().name(), "waiting");
  EXPECT_EQ(DuplicateRoundVerdict::failed("x").name(), "failed");
}

}  // namespace
