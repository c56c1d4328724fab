#include "ClientTestBed.h"

using namespace std::chrono_literals;

namespace {

class RetryWithBackoff : public ClientTestBed {
 protected:
  // Starts the retries after a first try with `firstOutcome`; later tries report `outcomes`
  // one by one.
  void start(bool firstOutcome, int maxRetries, double base, QList<bool> outcomes) {
    tryOutcomes = std::move(outcomes);
    client->retryWithBackoff(
        firstOutcome, 0, maxRetries, base,
        [this](std::function<void(bool)> report) {
          ++tries;
          report(tryOutcomes.takeFirst());
        },
        [this](bool outcome) { finished = outcome; });
  }

  // Lets the next scheduled wait pass.
  std::chrono::milliseconds runNextStep() {
    auto [delay, step] = scheduled.takeFirst();
    step();
    return delay;
  }

  QList<bool> tryOutcomes;
  int tries = 0;
  std::optional<bool> finished;
};

TEST_F(RetryWithBackoff, ASuccessfulFirstTryCompletesAtOnce) {
  const LogCapture log("Serverless");
  start(true, 2, 0.5, {});
  EXPECT_EQ(finished, true);
  EXPECT_TRUE(scheduled.isEmpty());
  EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(RetryWithBackoff, TwoRetriesAfterThreeFailuresThenGivesUp) {
  const LogCapture log("Serverless");
  start(false, 2, 0.5, {false, false});
  EXPECT_FALSE(finished);
  EXPECT_EQ(runNextStep(), 500ms);
  EXPECT_FALSE(finished);
  EXPECT_EQ(runNextStep(), 1000ms);
  EXPECT_EQ(finished, false);
  EXPECT_EQ(tries, 2);
  EXPECT_TRUE(scheduled.isEmpty());
  EXPECT_EQ(log.messages(), QStringList({QStringLiteral("withRetry attempt=1/2 delay=0.50s"),
                                         QStringLiteral("withRetry attempt=2/2 delay=1.00s")}));
}

TEST_F(RetryWithBackoff, ARetryThatSucceedsEndsTheRetries) {
  start(false, 2, 0.5, {true});
  runNextStep();
  EXPECT_EQ(finished, true);
  EXPECT_EQ(tries, 1);
  EXPECT_TRUE(scheduled.isEmpty());
}

TEST_F(RetryWithBackoff, JitterAddsUpToThirtyPercent) {
  struct Case {
    double random;
    std::chrono::milliseconds firstWait;
    const char* line;
  };
  const QList<Case> cases = {
      {0.0, 500ms, "withRetry attempt=1/2 delay=0.50s"},
      {0.4, 560ms, "withRetry attempt=1/2 delay=0.56s"},
      {0.999, 650ms, "withRetry attempt=1/2 delay=0.65s"},
  };
  for (const Case& c : cases) {
    scheduled.clear();
    randomValue = c.random;
    const LogCapture log("Serverless");
    start(false, 2, 0.5, {});
    ASSERT_EQ(scheduled.size(), 1);
    EXPECT_EQ(scheduled[0].first, c.firstWait) << c.random;
    EXPECT_EQ(log.messages(), QStringList{QString::fromUtf8(c.line)}) << c.random;
  }
}

TEST_F(RetryWithBackoff, TheWaitIsCappedAtThirtySecondsBeforeJitter) {
  for (const double random : {0.0, 0.999}) {
    scheduled.clear();
    randomValue = random;
    start(false, 3, 10.0, {false, false, false});
    EXPECT_EQ(runNextStep(), std::chrono::milliseconds(10'000 + std::llround(random * 3'000)));
    EXPECT_EQ(runNextStep(), std::chrono::milliseconds(20'000 + std::llround(random * 6'000)));
    // 10 × 2² would be 40 s; the third retry waits 30 s plus a jitter below 9 s.
    const std::chrono::milliseconds third = runNextStep();
    EXPECT_GE(third, 30s);
    EXPECT_LT(third, 39s);
    EXPECT_EQ(third, std::chrono::milliseconds(30'000 + std::llround(random * 9'000)));
  }
}

}  // namespace
