// The knowledge base against the fake service: the session found or made (and what a late or
// failed look-up does), the newest page and its quiet merge, older pages, and the answer stream
// with its malformed lines, its endings, a stop, a tenant reset and another account.
#include "SignedInRig.h"
#include "features/clouddocs/KnowledgeService.h"
#include "support/AwaitCompletion.h"
#include "support/ClientRig.h"
#include "support/FinishedReplies.h"
#include "support/LogCapture.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QString kSessions = QStringLiteral("/api/native/knowledge/sessions");
const QString kMessages = QStringLiteral("/api/native/knowledge/sessions/ks-1/messages");

QJsonObject stored(const QString& id, const QString& role, const QString& cursor,
                   const QJsonArray& chunks = {}) {
  QJsonObject message{{"id", id}, {"role", role}, {"content", "内容 " + id}, {"cursor", cursor}};
  if (!chunks.isEmpty()) message.insert("source_chunks", chunks);
  return message;
}

QJsonObject chunk(const QString& doc, int index) {
  return {{"doc_id", doc},
          {"doc_title", "员工手册"},
          {"category", "人事制度"},
          {"chunk_index", index},
          {"content_preview", "年假按工龄计算"}};
}

FakeReply pageOf(const QJsonArray& messages, const QJsonValue& hasMore = false) {
  return FakeReply::json(QJsonObject{{"data", messages}, {"has_more", hasMore}});
}

QStringList idsOf(const KnowledgeMessages& messages) {
  QStringList ids;
  for (const KnowledgeMessage& message : messages) ids << message.id;
  return ids;
}

// What one answer delivered.
struct Answer {
  QStringList chunks;
  QStringList endings;  // "done" or "error:<text>"
};

class KnowledgeServiceTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    signInRig(*this);
    service = std::make_unique<KnowledgeService>(*client, network, *config);
    fake.on("GET", kSessions,
            FakeReply::json(QJsonObject{{"data", QJsonObject{{"session_id", "ks-1"}}}}));
    fake.on("GET", kMessages,
            pageOf({stored("a1", "user", "0001"), stored("a2", "assistant", "0002")}, true));
  }
  void openSession() {
    service->ensureSession();
    ASSERT_TRUE(waitUntil([&] { return service->messages().size() == 2; }));
  }
  QList<RecordedRequest> sentTo(const QByteArray& method, const QString& path) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& r : fake.requests())
      if (r.method == method && r.path == path) found << r;
    return found;
  }
  std::shared_ptr<Answer> ask(const QString& question = QStringLiteral("年假怎么算？")) {
    auto answer = std::make_shared<Answer>();
    service->ask(
        question, QStringLiteral("ks-1"),
        [answer](const QString& piece) { answer->chunks << piece; },
        [answer] { answer->endings << "done"; },
        [answer](const QString& text) { answer->endings << "error:" + text; });
    return answer;
  }
  // Every request the service made on `network` has been answered and handled: a handler
  // deletes its reply, and one that asks again has made the next reply first.
  [[nodiscard]] bool settled() {
    return waitUntil([&] { return network.findChildren<QNetworkReply*>().isEmpty(); });
  }

  QNetworkAccessManager network;
  std::unique_ptr<KnowledgeService> service;
};

TEST_F(KnowledgeServiceTest, TheSessionIsFoundOnceAndItsNewestPageLoads) {
  openSession();
  EXPECT_EQ(service->currentSessionId(), "ks-1");
  EXPECT_TRUE(service->hasMoreOlder());
  EXPECT_EQ(service->scrollBottomSignal(), 1);
  const RecordedRequest find = sentTo("GET", kSessions).constFirst();
  EXPECT_EQ(find.target, "/api/native/knowledge/sessions?tenant_id=tenant-a");
  expectCommonHeaders(find, "tok-1", "tenant-a");
  EXPECT_EQ(sentTo("GET", kMessages).constFirst().target,
            "/api/native/knowledge/sessions/ks-1/messages?limit=10");

  const qsizetype sent = fake.requests().size();
  service->ensureSession();
  ASSERT_TRUE(settled());
  EXPECT_EQ(fake.requests().size(), sent) << "a second showing asks nothing";
}

TEST_F(KnowledgeServiceTest, OnlyAReadableReplyWithoutSessionMakesOne) {
  config->setTenantCode(std::nullopt);
  const struct {
    const char* what;
    FakeReply find;
    bool creates;
  } cases[] = {
      {"no session id", FakeReply::json(QJsonObject{{"data", QJsonObject{}}}), true},
      {"an error status", FakeReply::json(QJsonObject{{"data", QJsonObject{}}}, 502), false},
  };
  fake.on("POST", kSessions, FakeReply::json(QJsonObject{{"data", QJsonObject{}}}));
  for (const auto& c : cases) {
    service->resetForTenantSwitch();
    fake.on("GET", kSessions, c.find);
    const qsizetype finds = sentTo("GET", kSessions).size();
    const qsizetype creates = sentTo("POST", kSessions).size();
    service->ensureSession();
    ASSERT_TRUE(waitUntil([&] { return sentTo("GET", kSessions).size() > finds; }));
    ASSERT_TRUE(settled()) << c.what;
    EXPECT_EQ(sentTo("POST", kSessions).size(), creates + (c.creates ? 1 : 0)) << c.what;
    EXPECT_EQ(service->currentSessionId(), std::nullopt) << c.what;
  }
  EXPECT_EQ(sentTo("GET", kSessions).constLast().target,
            "/api/native/knowledge/sessions?tenant_id=");
  EXPECT_EQ(sentTo("POST", kSessions).constLast().target,
            "/api/native/knowledge/sessions?tenant_id");
  EXPECT_EQ(sentTo("POST", kSessions).constLast().json(), QJsonObject());
}

TEST_F(KnowledgeServiceTest, ALookUpAnsweredAfterATenantSwitchIsDropped) {
  FakeReply late = FakeReply::json(QJsonObject{{"data", QJsonObject{{"session_id", "ks-old"}}}});
  late.delay = 300ms;
  fake.on("GET", kSessions,
          QList<FakeReply>{
              late, FakeReply::json(QJsonObject{{"data", QJsonObject{{"session_id", "ks-1"}}}})});
  service->ensureSession();
  ASSERT_TRUE(waitUntil([&] { return sentTo("GET", kSessions).size() == 1; }));
  config->setTenantCode(QStringLiteral("tenant-b"));
  service->resetForTenantSwitch();
  EXPECT_EQ(service->tenantGeneration(), 1);
  ASSERT_TRUE(waitUntil([&] { return service->currentSessionId().has_value(); }));
  // The late answer of the first look-up has arrived too, and was dropped.
  ASSERT_TRUE(settled());
  EXPECT_EQ(service->currentSessionId(), "ks-1");
  EXPECT_EQ(sentTo("GET", kSessions).constLast().target,
            "/api/native/knowledge/sessions?tenant_id=tenant-b");
}

TEST_F(KnowledgeServiceTest, PagesMergeByCursorAndOlderPagesGoInFront) {
  openSession();
  service->appendMessage(KnowledgeMessage::local("user", "问题"));
  service->appendMessage(KnowledgeMessage::local("assistant", "⚠️ 未知错误"));
  const struct {
    const char* what;
    QJsonArray page;
    QStringList expected;
  } merges[] = {
      {"an empty page", {}, {"a1", "a2", "", ""}},
      {"the stored copies replace the local ones",
       {stored("a2", "assistant", "0002"), stored("a3", "user", "0003"),
        stored("a4", "assistant", "0004", {chunk("d7", 3)})},
       {"a1", "a2", "a3", "a4"}},
      {"a first message without a cursor",
       {QJsonObject{{"id", "z"}, {"role", "user"}, {"content", "z"}}},
       {"z"}},
  };
  for (const auto& m : merges) {
    fake.on("GET", kMessages, pageOf(m.page));
    const qsizetype loads = sentTo("GET", kMessages).size();
    service->loadMessages("ks-1", true);
    ASSERT_TRUE(waitUntil([&] { return sentTo("GET", kMessages).size() > loads; }));
    ASSERT_TRUE(settled()) << m.what;
    QStringList ids = idsOf(service->messages());
    for (QString& id : ids)
      if (id.size() == 36) id.clear();  // made in the app
    EXPECT_EQ(ids, m.expected) << m.what;
  }
  EXPECT_EQ(service->scrollBottomSignal(), 1) << "a quiet merge does not scroll";

  // An unreadable page changes nothing; a readable one replaces the conversation.
  fake.on("GET", kMessages, pageOf({stored("b1", "user", "01"), QJsonObject{{"id", 3}}}));
  service->loadMessages("ks-1", false);
  ASSERT_TRUE(settled());
  EXPECT_EQ(idsOf(service->messages()), QStringList{"z"});

  fake.on("GET", kMessages,
          pageOf({stored("c5", "user", "05"), stored("c6", "assistant", "06")}, true));
  service->loadMessages("ks-1", false);
  ASSERT_TRUE(waitUntil([&] { return service->scrollBottomSignal() == 2; }));
  fake.on("GET", kMessages,
          pageOf({stored("c3", "user", "03"), stored("c5", "user", "05")}, "yes"));
  service->loadOlderMessages();
  ASSERT_TRUE(waitUntil([&] { return service->messages().size() == 4; }));
  EXPECT_EQ(idsOf(service->messages()), (QStringList{"c3", "c5", "c5", "c6"}));
  EXPECT_EQ(service->restoreAnchorId(), "c5");
  EXPECT_FALSE(service->hasMoreOlder()) << "has_more as text reads false";
  EXPECT_EQ(sentTo("GET", kMessages).constLast().query.queryItemValue("before"), "05");
}

TEST_F(KnowledgeServiceTest, TheAnswerStreamsAndEndsOnceWhateverItsLinesSay) {
  const struct {
    const char* what;
    FakeReply reply;
    QStringList chunks;
    QStringList endings;
  } cases[] = {
      {"chunks then done, a chunk after it",
       FakeReply::stream(
           {"data: {\"type\":\"chunk\",\"content\":\"年假\"}\n", ": keep-alive\n\n",
            "data: {\"type\":\"chunk\",\"con", "tent\":\"按工龄\"}\ndata: [1,2]\n",
            "data: {\"type\":\"done\"}\ndata: {\"type\":\"error\",\"content\":\"x\"}\n",
            "data: {\"type\":\"chunk\",\"content\":\"。\"}\n", "data: {\"typ"}),
       {"年假", "按工龄", "。"},
       {"done"}},
      {"an error with a number",
       FakeReply::events({{{"type", "error"}, {"content", 5}}, {{"type", "done"}}}),
       {},
       {"error:未知错误"}},
      {"closed without done",
       FakeReply::events({{{"type", "chunk"}, {"content", "半句"}}}),
       {"半句"},
       {"done"}},
      {"an error status",
       FakeReply::raw(500, "data: {\"type\":\"chunk\",\"content\":\"x\"}\n"),
       {},
       {"error:请求失败（HTTP 500）"}},
  };
  LogCapture log(QStringLiteral("KnowledgeSSE"));
  for (const auto& c : cases) {
    fake.on("POST", kMessages, c.reply);
    // Answers stream over a session the service keeps for them.
    FinishedReplies replies(*service->findChild<QNetworkAccessManager*>());
    const auto answer = ask();
    EXPECT_TRUE(service->isStreaming());
    ASSERT_TRUE(waitUntil([&] { return !answer->endings.isEmpty(); })) << c.what;
    ASSERT_TRUE(waitUntil([&] { return !service->isStreaming(); })) << c.what;
    ASSERT_TRUE(replies.waitFor(1)) << c.what;
    EXPECT_EQ(answer->chunks, c.chunks) << c.what;
    EXPECT_EQ(answer->endings, c.endings) << c.what;
  }
  EXPECT_TRUE(log.messages().contains(
      "⚠️ 流结束时有一段没等到换行的残帧，已丢弃 bytes=11"))
      << log.messages().join('\n').toStdString();
  EXPECT_EQ(log.messages().filter(QStringLiteral("[1,2]")).size(), 1);

  const RecordedRequest question = sentTo("POST", kMessages).constFirst();
  EXPECT_EQ(question.target, "/api/native/knowledge/sessions/ks-1/messages?tenant_id=tenant-a");
  EXPECT_EQ(question.json(), (QJsonObject{{"content", "年假怎么算？"}}));
  EXPECT_EQ(question.header("Accept"), "text/event-stream");
  expectCommonHeaders(question, "tok-1", "tenant-a");
}

TEST_F(KnowledgeServiceTest, AStopAResetOrAnotherAccountEndsTheAnswerWithoutAnEnding) {
  openSession();
  const struct {
    const char* what;
    std::function<void()> interrupt;
  } cases[] = {
      {"a stop", [&] { service->stopStreaming(); }},
      {"a tenant reset", [&] { service->resetForTenantSwitch(); }},
      {"another user", [&] { config->setUserUnionId(QStringLiteral("union-2")); }},
  };
  for (const auto& c : cases) {
    auto gate = std::make_shared<StreamGate>();
    fake.on("POST", kMessages,
            FakeReply::events({{{"type", "chunk"}, {"content", "第一段"}},
                               {{"type", "chunk"}, {"content", "第二段"}},
                               {{"type", "done"}}})
                .gatedBy(gate));
    // Answers stream over a session the service keeps for them.
    EndedReplies replies(*service->findChild<QNetworkAccessManager*>());
    const auto answer = ask();
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return answer->chunks.size() == 1; })) << c.what;
    c.interrupt();
    gate->open();
    ASSERT_TRUE(replies.waitFor(1)) << c.what;  // the rest of the stream, or its cut-off
    EXPECT_EQ(answer->chunks, QStringList{"第一段"}) << c.what;
    EXPECT_TRUE(answer->endings.isEmpty()) << c.what;
    if (std::string(c.what) != "another user") EXPECT_FALSE(service->isStreaming()) << c.what;
  }
  EXPECT_EQ(service->tenantGeneration(), 1);
}

}  // namespace
