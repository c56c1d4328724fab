#include "EngineTestBed.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/UserMemory.h"
#include "core/KeychainManager.h"
#include "support/AwaitCompletion.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using namespace std::chrono_literals;

const QString memoryTestPath = QStringLiteral("/api/user/memory/get");

QJsonObject memoryTestFacts() {
  return QJsonObject{{"preferences", QJsonArray{"简洁回答👍🏽"}}};
}

const QString memoryTestBlock =
    QStringLiteral("## 用户记忆\n### 偏好\n- 简洁回答👍🏽\n");

class UserMemoryTest : public EngineTestBed {
 protected:
  void signIn() {
    keychain.save(QStringLiteral("token-1"), KeychainManager::deviceTokenKey);
    client->reloadTokenAndReplay();
  }

  // One fetch, waited for; the block it gave.
  std::optional<QString> fetch() {
    return awaitCompletion<QString>([this](std::function<void(const QString&)> done) {
      engineSteps(*engine).fetchMemoryContext(done);
    });
  }

  qsizetype memoryRequests() const {
    qsizetype count = 0;
    for (const RecordedRequest& request : fake.requests()) count += request.path == memoryTestPath;
    return count;
  }
};

TEST(UserMemoryRendering, EachCategoryWithFactsBecomesASection) {
  const struct {
    const char* name;
    QByteArray data;
    QString block;
  } cases[] = {
      {"nothing", "{}", ""},
      {"one fact", R"({"persona": ["工程师"]})", "## 用户记忆\n### 人设\n- 工程师\n"},
      {"all categories in their fixed order",
       R"({"context": ["项目A"], "preferences": [{"fact": "中文"}], "personal": ["北京"],
           "persona": ["工程师", {"fact": "组长"}]})",
       "## 用户记忆\n### 人设\n- 工程师\n- 组长\n\n### 个人信息\n- 北京\n\n### 偏好\n- 中文\n\n"
       "### 背景\n- 项目A\n"},
      {"entries without a fact are left out",
       R"({"personal": ["", 3, {"fact": ""}, {"text": "x"}, null, "上海"]})",
       "## 用户记忆\n### 个人信息\n- 上海\n"},
      {"a category with no usable entry keeps its heading beside facts",
       R"({"persona": [1], "context": ["项目A"]})", "## 用户记忆\n### 人设\n\n### 背景\n- 项目A\n"},
      {"no usable entry at all", R"({"persona": [1, ""], "context": []})", ""},
      {"categories of another shape or name", R"({"persona": "工程师", "hobbies": ["跑步"]})", ""},
  };
  for (const auto& c : cases) {
    const QJsonObject data = QJsonDocument::fromJson(c.data).object();
    EXPECT_EQ(EngineSteps::renderMemoryContext(data), c.block) << c.name;
  }
}

TEST_F(UserMemoryTest, AFetchedBlockIsReusedForFiveMinutes) {
  signIn();
  fake.on("POST", memoryTestPath, FakeReply::envelope(memoryTestFacts()));
  LogCapture log(QStringLiteral("WebSocketChat"));

  EXPECT_EQ(fetch(), memoryTestBlock);
  const RecordedRequest request = fake.requests().last();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.json(), QJsonObject());
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  expectCommonHeaders(request, QStringLiteral("token-1"), QString());

  clock.advanceMSecs(std::chrono::milliseconds(ChatEngineTimings::memoryFreshness).count() - 1);
  EXPECT_EQ(completionAtOnce<QString>(
                [this](auto done) { engineSteps(*engine).fetchMemoryContext(done); }),
            memoryTestBlock);
  EXPECT_EQ(memoryRequests(), 1);

  clock.advanceMSecs(1);
  EXPECT_EQ(fetch(), memoryTestBlock);
  EXPECT_EQ(memoryRequests(), 2);
  // Characters as the user counts them: the thumb with its skin tone is one.
  const QString size = QStringLiteral("23");
  EXPECT_EQ(
      log.messages(),
      (QStringList{"📡 fetching memory from 127.0.0.1", "✓ memory fetched: " + size + " chars",
                   "📖 memory cache hit (" + size + " chars)", "📡 fetching memory from 127.0.0.1",
                   "✓ memory fetched: " + size + " chars"}));
}

TEST_F(UserMemoryTest, EveryFailureGivesAnEmptyBlockThatIsNotKept) {
  const struct {
    const char* name;
    FakeReply reply;
    bool unexpected;
  } cases[] = {
      {"no facts", FakeReply::envelope(QJsonObject{{"persona", QJsonArray{}}}), false},
      {"failing envelope", FakeReply::failure(1, "no"), true},
      {"no data object", FakeReply::envelope(QJsonArray{}), true},
      {"code as text", FakeReply::json(QJsonObject{{"code", "0"}, {"data", QJsonObject{}}}), true},
      {"not JSON", FakeReply::raw(502, "bad gateway"), true},
      {"no body", FakeReply::raw(502, ""), true},
  };
  signIn();
  for (const auto& c : cases) {
    fake.on("POST", memoryTestPath, c.reply);
    LogCapture log(QStringLiteral("WebSocketChat"));
    const qsizetype before = memoryRequests();

    EXPECT_EQ(fetch(), QString()) << c.name;
    EXPECT_EQ(fetch(), QString()) << c.name;

    EXPECT_EQ(memoryRequests(), before + 2) << c.name;  // nothing was kept
    const QString logged =
        c.unexpected ? QStringLiteral("⚠️ memory fetch unexpected: status=%1 data=%2")
                           .arg(c.reply.status)
                           .arg(c.reply.body.isEmpty()
                                    ? QStringLiteral("nil")
                                    : QString::number(c.reply.body.size()) + QStringLiteral("B"))
                     : QStringLiteral("✓ memory fetched: 0 chars");
    EXPECT_EQ(log.messages().value(1), logged) << c.name;
    EXPECT_TRUE(engineRecords(*engine).userMemory.block().isEmpty()) << c.name;
  }
}

TEST_F(UserMemoryTest, WithoutATokenNothingIsAsked) {
  fake.on("POST", memoryTestPath, FakeReply::envelope(memoryTestFacts()));
  LogCapture log(QStringLiteral("WebSocketChat"));

  EXPECT_EQ(completionAtOnce<QString>(
                [this](auto done) { engineSteps(*engine).fetchMemoryContext(done); }),
            QString());

  EXPECT_EQ(log.messages(), QStringList{"⚠️ memory fetch skipped: no token or URL"});
  EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(UserMemoryTest, AServiceThatDoesNotAnswerInTimeGivesAnEmptyBlock) {
  signIn();
  fake.on("POST", memoryTestPath, FakeReply::envelope(memoryTestFacts()).withDelay(60s));
  LogCapture log(QStringLiteral("WebSocketChat"));
  Completion<QString> block;

  engineSteps(*engine).fetchMemoryContext(block.receiver());
  ASSERT_TRUE(fake.waitForRequests(1));
  steps.advance(ChatEngineTimings::memoryRequestTimeout - 1ms);
  EXPECT_FALSE(block.arrived());
  steps.advance(1ms);

  EXPECT_EQ(block.calls(), 1);
  EXPECT_EQ(block.value(), QString());
  EXPECT_EQ(log.messages().last(), QStringLiteral("❌ memory fetch error: The request timed out."));
}

// The app's sign-out clears the user's identity and its team switch sets the tenant code; the
// engine's reset runs after that, so a reply may land before it or after it.
TEST_F(UserMemoryTest, AReplyForTheIdentityBeforeASignOutOrATeamSwitchIsDropped) {
  signIn();
  fake.on("POST", memoryTestPath, FakeReply::envelope(memoryTestFacts()));
  const struct {
    const char* name;
    std::function<void()> leave;
    bool resetRuns;
  } cases[] = {
      {"sign-out, the reply before the engine's reset", [&] { config->clearIdentity(); }, false},
      {"sign-out, the reply after the engine's reset", [&] { config->clearIdentity(); }, true},
      {"team switch, the reply before the engine's reset",
       [&] { config->setTenantCode(QStringLiteral("team-2")); }, false},
      {"team switch, the reply after the engine's reset",
       [&] { config->setTenantCode(QStringLiteral("team-3")); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine = makeEngine();
    config->setUserUnionId(QStringLiteral("on_1"));
    const qsizetype before = memoryRequests();
    Completion<QString> stale;

    engineSteps(*engine).fetchMemoryContext(stale.receiver());
    c.leave();
    if (c.resetRuns) resetEngine(*engine);
    ASSERT_TRUE(stale.wait());

    EXPECT_EQ(stale.value(), QString());
    EXPECT_EQ(stale.calls(), 1);
    EXPECT_TRUE(engineRecords(*engine).userMemory.block().isEmpty());
    EXPECT_EQ(engineRecords(*engine).userMemory.fetchedAt(), 0);
    steps.advance(ChatEngineTimings::memoryRequestTimeout);
    EXPECT_EQ(stale.calls(), 1);

    // The next identity asks again, though the last fetch was moments ago.
    EXPECT_EQ(fetch(), memoryTestBlock);
    EXPECT_EQ(fetch(), memoryTestBlock);
    EXPECT_EQ(memoryRequests(), before + 2);
  }
}

}  // namespace
