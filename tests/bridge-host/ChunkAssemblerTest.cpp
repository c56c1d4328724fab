#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "bridge-host/ChunkAssembler.h"

namespace {

using Kind = ChunkAssembler::Outcome::Kind;
using nlohmann::json;

json piece(const std::string& requestId, json seq, json total, const std::string& payload) {
  return {{"type", "result_chunk"},
          {"request_id", requestId},
          {"seq", std::move(seq)},
          {"total", std::move(total)},
          {"payload", payload}};
}

TEST(ChunkAssembler, CompletesOnlyWhenEveryPieceIsThere) {
  struct Step {
    json message;
    Kind kind;
    std::string joined = {};
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"pieces out of order",
       {{piece("R", 2, 3, R"(:1})"), Kind::pending},
        {piece("R", 0, 3, R"({"ok)"), Kind::pending},
        {piece("R", 1, 3, R"(":true,"n")"), Kind::joined, R"({"ok":true,"n":1})"}}},
      {"one piece", {{piece("R", 0, 1, "{}"), Kind::joined, "{}"}}},
      {"a repeated piece replaces the earlier one and counts once",
       {{piece("R", 0, 2, "[cut"), Kind::pending},
        {piece("R", 0, 2, R"({"a")"), Kind::pending},
        {piece("R", 1, 2, ":1}"), Kind::joined, R"({"a":1})"}}},
      {"a set keeps the total of its first piece",
       {{piece("R", 0, 3, "{"), Kind::pending},
        {piece("R", 1, 2, R"("a":)"), Kind::pending},
        {piece("R", 2, 2, "1}"), Kind::joined, R"({"a":1})"}}},
      {"seq at total breaks the set",
       {{piece("R", 0, 2, "{"), Kind::pending}, {piece("R", 2, 2, "}"), Kind::broken}}},
      {"seq far beyond total breaks the set instead of completing it",
       {{piece("R", 0, 2, "{}"), Kind::pending}, {piece("R", 5, 2, ""), Kind::broken}}},
      {"negative seq", {{piece("R", -1, 2, "{"), Kind::broken}}},
      {"seq beyond 64 bits",
       {{piece("R", json::parse("18446744073709551615"), 2, "{"), Kind::broken}}},
      {"total of zero", {{piece("R", 0, 0, "{}"), Kind::broken}}},
      {"negative total", {{piece("R", 0, -3, "{}"), Kind::broken}}},
      {"joined text that is not an object",
       {{piece("R", 0, 2, "[1,"), Kind::pending}, {piece("R", 1, 2, "2]"), Kind::broken}}},
      {"joined text that is not JSON",
       {{piece("R", 0, 2, R"({"a":)"), Kind::pending}, {piece("R", 1, 2, "}"), Kind::broken}}},
      {"a broken set starts afresh",
       {{piece("R", 0, 2, "{"), Kind::pending},
        {piece("R", 7, 2, ""), Kind::broken},
        {piece("R", 1, 2, "}"), Kind::pending}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkAssembler assembler;
    for (const Step& step : c.steps) {
      const auto outcome = assembler.add(step.message);
      EXPECT_EQ(outcome.kind, step.kind) << step.message.dump();
      EXPECT_EQ(outcome.requestId, "R");
      if (step.kind == Kind::joined) {
        EXPECT_EQ(outcome.text, step.joined);
      } else if (step.kind == Kind::broken) {
        EXPECT_FALSE(outcome.text.empty());
      }
    }
  }
}

TEST(ChunkAssembler, IgnoresPiecesWithMissingOrMistypedFields) {
  const std::vector<json> messages = {
      json::array({1, 2}),
      {{"type", "result_chunk"}, {"seq", 0}, {"total", 1}, {"payload", "{}"}},
      {{"type", "result_chunk"}, {"request_id", 5}, {"seq", 0}, {"total", 1}, {"payload", "{}"}},
      {{"type", "result_chunk"},
       {"request_id", "R"},
       {"seq", "0"},
       {"total", 1},
       {"payload", "{}"}},
      {{"type", "result_chunk"},
       {"request_id", "R"},
       {"seq", 0},
       {"total", 1.0},
       {"payload", "{}"}},
      {{"type", "result_chunk"}, {"request_id", "R"}, {"seq", 0}, {"total", 1}},
      {{"type", "result_chunk"}, {"request_id", "R"}, {"seq", 0}, {"total", 1}, {"payload", 7}},
  };
  ChunkAssembler assembler;
  for (const json& message : messages) {
    EXPECT_EQ(assembler.add(message).kind, Kind::ignored) << message.dump();
  }
  EXPECT_EQ(assembler.bufferedBytes(), 0u);
}

TEST(ChunkAssembler, JoinsTheSetsOfDifferentRequestsSeparately) {
  ChunkAssembler assembler;
  EXPECT_EQ(assembler.add(piece("A", 1, 2, R"("a"})")).kind, Kind::pending);
  EXPECT_EQ(assembler.add(piece("B", 0, 2, R"({"id":)")).kind, Kind::pending);
  const auto a = assembler.add(piece("A", 0, 2, R"({"id":)"));
  const auto b = assembler.add(piece("B", 1, 2, R"("b"})"));
  EXPECT_EQ(a.kind, Kind::joined);
  EXPECT_EQ(a.requestId, "A");
  EXPECT_EQ(a.text, R"({"id":"a"})");
  EXPECT_EQ(b.kind, Kind::joined);
  EXPECT_EQ(b.requestId, "B");
  EXPECT_EQ(b.text, R"({"id":"b"})");
  EXPECT_EQ(assembler.bufferedBytes(), 0u);
}

TEST(ChunkAssembler, KeepsWhatItBuffersWithinItsBudget) {
  const std::string half(450, ' ');
  ChunkAssembler assembler(1000);
  EXPECT_EQ(assembler.add(piece("A", 0, 2, "{" + half)).kind, Kind::pending);
  // Another set that would outgrow the budget breaks; the first one is untouched.
  const auto overflow = assembler.add(piece("B", 0, 2, half + half));
  EXPECT_EQ(overflow.kind, Kind::broken);
  EXPECT_EQ(overflow.requestId, "B");
  EXPECT_LE(assembler.bufferedBytes(), 1000u);
  // So does a set that outgrows it by itself.
  EXPECT_EQ(assembler.add(piece("A", 1, 2, half + "}")).kind, Kind::broken);
  EXPECT_EQ(assembler.bufferedBytes(), 0u);

  // Freed bytes are available again.
  EXPECT_EQ(assembler.add(piece("C", 0, 2, "{" + half)).kind, Kind::pending);
  EXPECT_EQ(assembler.add(piece("C", 1, 2, "}")).kind, Kind::joined);
  EXPECT_EQ(assembler.bufferedBytes(), 0u);
}

TEST(ChunkAssembler, CountsEvenEmptyPiecesAgainstItsBudget) {
  ChunkAssembler assembler(10000);
  Kind last = Kind::pending;
  int seq = 0;
  while (last == Kind::pending && seq < 10000)
    last = assembler.add(piece("R", seq++, 1 << 30, "")).kind;
  EXPECT_EQ(last, Kind::broken);
  EXPECT_EQ(assembler.bufferedBytes(), 0u);
}

// The request ids of the evicted sets, each reported as broken with a reason.
std::vector<std::string> evictedIds(ChunkAssembler& assembler) {
  std::vector<std::string> ids;
  for (const auto& outcome : assembler.takeEvicted()) {
    EXPECT_EQ(outcome.kind, Kind::broken);
    EXPECT_FALSE(outcome.text.empty());
    ids.push_back(outcome.requestId);
  }
  return ids;
}

TEST(ChunkAssembler, AnAbandonedSetGivesWayToALaterOne) {
  ChunkAssembler assembler(4096);
  EXPECT_EQ(assembler.add(piece("abandoned", 0, 2, std::string(3500, 'x'))).kind, Kind::pending);
  const std::string result = R"({"type":"result","ok":true,"p":")" + std::string(600, 'y') + "\"}";
  const auto later = assembler.add(piece("R2", 0, 1, result));
  EXPECT_EQ(later.kind, Kind::joined);
  EXPECT_EQ(later.text, result);
  EXPECT_THAT(evictedIds(assembler), testing::ElementsAre("abandoned"));
  EXPECT_EQ(assembler.bufferedBytes(), 0u);
  EXPECT_TRUE(assembler.takeEvicted().empty());
}

TEST(ChunkAssembler, SetsIdleForAMinuteAreDropped) {
  auto now = std::chrono::steady_clock::time_point{};
  ChunkAssembler assembler(ChunkAssembler::kDefaultByteBudget, [&] { return now; });
  using std::chrono::seconds;
  EXPECT_EQ(assembler.add(piece("A", 0, 2, "{")).kind, Kind::pending);
  now += seconds(30);
  EXPECT_EQ(assembler.add(piece("B", 0, 3, "{")).kind, Kind::pending);
  now += seconds(29);
  EXPECT_EQ(assembler.add(piece("C", 0, 2, "{")).kind, Kind::pending);
  EXPECT_TRUE(evictedIds(assembler).empty());
  // A minute after its last piece, A goes at the next piece of another set; B keeps being fed.
  now += seconds(1);
  EXPECT_EQ(assembler.add(piece("B", 1, 3, R"("b":)")).kind, Kind::pending);
  EXPECT_THAT(evictedIds(assembler), testing::ElementsAre("A"));
  now += seconds(59);
  EXPECT_EQ(assembler.add(piece("B", 2, 3, "1}")).kind, Kind::joined);
  EXPECT_THAT(evictedIds(assembler), testing::ElementsAre("C"));
  EXPECT_EQ(assembler.bufferedBytes(), 0u);
  // A piece of a dropped set starts a new set rather than completing the old one.
  EXPECT_EQ(assembler.add(piece("A", 1, 2, "}")).kind, Kind::pending);
}

TEST(ChunkAssembler, OverTheBudgetTheSetFedLeastRecentlyGoesFirst) {
  ChunkAssembler assembler(1100);
  const std::string quarter(200, ' ');
  EXPECT_EQ(assembler.add(piece("A", 0, 2, "{" + quarter)).kind, Kind::pending);
  EXPECT_EQ(assembler.add(piece("B", 0, 2, "{" + quarter)).kind, Kind::pending);
  EXPECT_EQ(assembler.add(piece("C", 0, 2, "{" + quarter)).kind, Kind::pending);
  // A was fed again, so B is now the one fed least recently.
  EXPECT_EQ(assembler.add(piece("A", 0, 2, "{")).kind, Kind::pending);
  EXPECT_EQ(assembler.add(piece("D", 0, 2, "{" + quarter + quarter)).kind, Kind::pending);
  EXPECT_THAT(evictedIds(assembler), testing::ElementsAre("B"));
  EXPECT_LE(assembler.bufferedBytes(), 1100u);
  EXPECT_EQ(assembler.add(piece("A", 1, 2, "}")).kind, Kind::joined);
  EXPECT_EQ(assembler.add(piece("C", 1, 2, "}")).kind, Kind::joined);
  EXPECT_EQ(assembler.add(piece("D", 1, 2, "}")).kind, Kind::joined);
  EXPECT_TRUE(evictedIds(assembler).empty());
}

}  // namespace
