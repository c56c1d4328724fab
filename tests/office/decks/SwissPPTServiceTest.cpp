// The slide-deck generator against the fake service and a page that records what it is sent:
// the bridge commands and their answers, a whole generation through the model relay with its
// checkpoints and the recorded deck, resuming, the inactivity watchdog on the test's own clock,
// and that an account change keeps an earlier generation's answers and files apart.
#include "office/decks/SwissPPTService.h"
#include "office/decks/DeckRig.h"
#include "office/decks/DeckPageScript.h"
#include "office/decks/DeckQualityReport.h"
#include "office/presentation/PPTSessionStore.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

namespace {

class SwissPPTServiceTest : public testing::Test, public DeckRig {
 protected:
  struct Later {
    std::chrono::milliseconds delay;
    std::function<void()> step;
  };

  void SetUp() override {
    ASSERT_TRUE(startDecks([this](std::chrono::milliseconds delay, QObject*, std::function<void()> step) {
      later.append({delay, std::move(step)});
    }));
    decks->attachPage(&page, &page);
  }
  void TearDown() override {
    if (decks) decks->waitForCheckpointWrites();
  }

  static QString checkpointOf(const QString& tenant) {
    return checkpointBase() + QLatin1Char('/') + tenant + QStringLiteral("/inflight.json");
  }
  void send(const QString& reqId, const QString& cmd, const QJsonObject& args = {}) {
    decks->handleBridge({reqId, cmd, args});
  }
  void writeCheckpoint(const QString& tenant, const QByteArray& text) {
    QDir().mkpath(checkpointBase() + QLatin1Char('/') + tenant);
    QFile file(checkpointOf(tenant));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  QJsonObject savedCheckpoint(const QString& tenant) {
    decks->waitForCheckpointWrites();
    QFile file(checkpointOf(tenant));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }
  // Fires the newest scheduled step, as the clock reaching it would.
  void fireNewest() {
    ASSERT_FALSE(later.isEmpty());
    later.takeLast().step();
  }

  RecordingPage page;
  QList<Later> later;
};

TEST_F(SwissPPTServiceTest, TheBridgeAnswersEachCommandAsTheTableSays) {
  decks->requestGenerate(QStringLiteral("# 季度汇报\n内容"), QStringLiteral("汇报.md"), std::nullopt,
                         {}, {}, std::nullopt);
  const struct {
    const char* cmd;
    QJsonObject args;
    QJsonValue payload;
  } cases[] = {
      {"read_file", {}, QStringLiteral("# 季度汇报\n内容")},
      {"ckpt_load", {}, QString()},
      {"ckpt_clear", {}, QString()},
      {"write_file", {{"content", "纯文本"}}, QString()},
      {"check_ppt_quality", {}, makeLocalQualityReport()},
      {"no_such_command", {{"x", 1}}, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    const QString reqId = QStringLiteral("r-") + QLatin1String(c.cmd);
    send(reqId, QLatin1String(c.cmd), c.args);
    const QJsonObject answer = page.answer(reqId);
    EXPECT_EQ(answer.value("ok"), QJsonValue(true));
    EXPECT_EQ(answer.value("p"), c.payload);
  }
  EXPECT_FALSE(decks->lastHTML().has_value());

  // Notifications get no answer; a done without "ok" is a failure.
  send("n-1", "__edit_mode", {{"editing", true}});
  EXPECT_TRUE(decks->isEditing());
  send("n-2", "__js_error", {{"kind", "TypeError"}});
  send("n-3", "__generate_done", {});
  for (const char* id : {"n-1", "n-2", "n-3"}) EXPECT_TRUE(page.answer(id).isEmpty()) << id;
  EXPECT_FALSE(decks->isGenerating());
  EXPECT_EQ(decks->status(), "生成失败，请重试");

  // Malformed messages never reach the table; missing args take their defaults.
  const struct {
    QJsonValue body;
    bool accepted;
  } messages[] = {
      {QJsonObject{{"reqId", 7}, {"cmd", "read_file"}}, false},
      {QJsonObject{{"reqId", "a"}}, false},
      {QJsonArray{"a", "read_file"}, false},
      {QJsonObject{{"reqId", "a"}, {"cmd", "read_file"}, {"args", "x"}}, true},
  };
  for (const auto& m : messages) {
    const auto decoded = SwissPPTService::decodeMessage(m.body);
    EXPECT_EQ(decoded.has_value(), m.accepted) << &m - messages;
    if (decoded) {
      EXPECT_TRUE(decoded->args.isEmpty());
    }
  }
  EXPECT_EQ(makeLocalQualityReport(), makeLocalQualityReport());
}

TEST_F(SwissPPTServiceTest, AGenerationRelaysTheModelCheckpointsAndRecordsTheDeck) {
  fake.on("POST", QStringLiteral("/api/native/chat/events"), [](const RecordedRequest& request) {
    const QString prompt = QJsonDocument::fromJson(request.body)
                               .object()
                               .value("messages")
                               .toArray()
                               .at(0)["content"]
                               .toString();
    return FakeReply::stream({chunk(QStringLiteral("答：")), chunk(prompt)});
  });
  decks->attachPage(&page, &page);
  decks->requestGenerate(QStringLiteral("  \n "), QStringLiteral("空"), std::nullopt, {}, {}, 3);
  EXPECT_FALSE(decks->isGenerating());
  decks->requestGenerate(QStringLiteral("# 季度汇报\n\n## 收入\n## 成本\n"), QStringLiteral("汇报.md"),
                         std::nullopt, {}, {}, 0);
  EXPECT_EQ(decks->status(), "准备生成…");
  EXPECT_TRUE(page.scripts.isEmpty());  // queued until the page has loaded
  decks->loadDeck(QStringLiteral("<html>旧</html>"), QUuid::createUuid());
  decks->requestGenerate(QStringLiteral("# 季度汇报\n\n## 收入\n## 成本\n"), QStringLiteral("汇报.md"),
                         std::nullopt, {}, {}, 0);
  decks->engineLoaded();
  ASSERT_EQ(page.callsTo("__swissGenerate").size(), 1);
  EXPECT_TRUE(page.callsTo("__swissGenerate").at(0).contains("\"targetPages\":0"));
  EXPECT_EQ(page.callsTo("__swissOpenMarkdown").size(), 1);
  EXPECT_TRUE(page.callsTo("__swissLoadDeck").isEmpty());  // the generation won; the deck waits

  send("q1", "ask_llm", {{"system", "大纲"}, {"prompt", "第一问"}});
  send("q2", "ask_llm", {{"system", "页面"}, {"prompt", "第二问"}});
  ASSERT_TRUE(waitUntil([&] { return !page.answer("q1").isEmpty() && !page.answer("q2").isEmpty(); }));
  EXPECT_EQ(page.answer("q1").value("p"), "答：第一问");
  EXPECT_EQ(page.answer("q2").value("p"), "答：第二问");
  ASSERT_EQ(modelRequests().size(), 2);
  const QJsonObject body = QJsonDocument::fromJson(modelRequests().at(0).body).object();
  EXPECT_EQ(body.value("max_tokens"), 16000);
  EXPECT_EQ(body.value("business_module"), "ppt");
  EXPECT_EQ(body.value("no_tools"), true);
  EXPECT_EQ(body.value("no_save"), true);
  expectCommonHeaders(modelRequests().at(0), "tok-1", "tenant-1");

  send("c1", "ckpt_save", {{"json", R"({"title":"季度汇报","doneCount":1,"totalCount":2,"slides":["a"]})"}});
  EXPECT_EQ(decks->resumableInfo(), "《季度汇报》已完成 1/2 页");
  const QJsonObject saved = savedCheckpoint("tenant-1");
  EXPECT_EQ(saved.value("sessionId"), PresentationRecords::uuidText(*decks->currentSessionId()));
  EXPECT_EQ(saved.value("slides"), QJsonArray{"a"});

  const QString deck = QStringLiteral(
      "<!DOCTYPE HTML><html><body><section class=\"bslide cover\">1</section>"
      "<section class=\"bslide\">2</section></body></html>");
  send("w1", "write_file", {{"content", deck}});
  send("d1", "__generate_done", {{"ok", true}});
  EXPECT_EQ(decks->status(), "已生成");
  EXPECT_FALSE(decks->isGenerating());
  EXPECT_EQ(decks->lastHTML(), deck);
  store->waitForIdle();
  ASSERT_FALSE(store->sessions().isEmpty());
  const PPTSessionSummary& entry = store->sessions().first();
  EXPECT_EQ(entry.id, *decks->currentSessionId());
  EXPECT_EQ(entry.title, "季度汇报");
  EXPECT_EQ(entry.slideCount, 2);
  EXPECT_EQ(entry.engine, "swiss");
}

TEST_F(SwissPPTServiceTest, AResumeHandsThePageOnlyAReencodedCheckpointObject) {
  const QUuid id = QUuid::createUuid();
  writeCheckpoint("tenant-1", QJsonDocument(QJsonObject{{"sessionId", PresentationRecords::uuidText(id)},
                                                        {"title", "季度汇报"},
                                                        {"doneCount", 3},
                                                        {"totalCount", 10},
                                                        {"outline", "</script>"}})
                                  .toJson());
  decks->loadResumableCheckpoint();
  EXPECT_TRUE(decks->hasResumableGeneration());
  EXPECT_EQ(decks->resumableInfo(), "《季度汇报》已完成 3/10 页");
  decks->engineLoaded();
  decks->resumeGeneration();
  EXPECT_EQ(decks->currentSessionId(), id);
  EXPECT_EQ(decks->status(), "恢复生成…");
  EXPECT_FALSE(decks->hasResumableGeneration());
  ASSERT_EQ(page.callsTo("__swissResumeGenerate").size(), 1);
  EXPECT_TRUE(page.callsTo("__swissResumeGenerate").at(0).contains("\"outline\":\"</script>\""));

  // Anything but an object is dropped, never run.
  page.scripts.clear();
  writeCheckpoint("tenant-1", "alert(1)");
  send("x", "__generate_done", {{"ok", false}});
  decks->resumeGeneration();
  EXPECT_TRUE(page.callsTo("__swissResumeGenerate").isEmpty());
  EXPECT_FALSE(decks->hasResumableGeneration());
  EXPECT_FALSE(decks->isGenerating());

  const struct {
    QByteArray text;
    QString info;
  } hints[] = {{R"({"totalCount":0})", "《未命名》规划中…"},
               {R"({"title":"","doneCount":2,"totalCount":5})", "《未命名》已完成 2/5 页"}};
  for (const auto& h : hints) {
    writeCheckpoint("tenant-1", h.text);
    decks->loadResumableCheckpoint();
    EXPECT_EQ(decks->resumableInfo(), h.info) << h.text.constData();
  }
}

TEST_F(SwissPPTServiceTest, OnlyTheNewestWatchdogOfTheRunningGenerationEndsIt) {
  decks->engineLoaded();
  decks->requestGenerate(QStringLiteral("# 一"), {}, std::nullopt, {}, {}, std::nullopt);
  ASSERT_EQ(later.size(), 1);
  EXPECT_EQ(later.first().delay, std::chrono::seconds(300));
  auto first = later.takeFirst();
  decks->requestGenerate(QStringLiteral("# 二"), {}, std::nullopt, {}, {}, std::nullopt);
  first.step();
  EXPECT_TRUE(decks->isGenerating());

  send("q", "ask_llm", {{"prompt", "p"}});  // arms again; the earlier timer no longer acts
  ASSERT_TRUE(waitUntil([&] { return !page.answer("q").isEmpty(); }));
  auto armedAtStart = later.takeFirst();
  armedAtStart.step();
  EXPECT_TRUE(decks->isGenerating());
  fireNewest();
  EXPECT_FALSE(decks->isGenerating());
  EXPECT_EQ(decks->status(), "生成超时，请重试");
}

TEST_F(SwissPPTServiceTest, AnAccountChangeKeepsAnEarlierGenerationApart) {
  fake.on("POST", QStringLiteral("/api/native/chat/events"), FakeReply::stream({chunk(QStringLiteral("迟到的回答"))}));
  decks->engineLoaded();
  decks->requestGenerate(QStringLiteral("# 季度汇报"), {}, std::nullopt, {}, {}, std::nullopt);
  send("q", "ask_llm", {{"prompt", "p"}});
  config->setTenantCode(QStringLiteral("tenant-2"));
  send("c", "ckpt_save", {{"json", R"({"title":"季度汇报","doneCount":1,"totalCount":4})"}});
  const LogCapture log(QStringLiteral("SwissPPT"));
  ASSERT_TRUE(waitUntil([&] { return log.messages().contains("ask_llm answer of an earlier account dropped"); }));
  // The page hears that its request failed, never the earlier account's answer.
  EXPECT_EQ(page.answer("q").value("ok"), false);
  EXPECT_EQ(page.answer("q").value("p"), "账号已切换");
  EXPECT_EQ(savedCheckpoint("tenant-1").value("doneCount"), 1);
  EXPECT_TRUE(savedCheckpoint("tenant-2").isEmpty());
  EXPECT_FALSE(decks->hasResumableGeneration());
}

}  // namespace
