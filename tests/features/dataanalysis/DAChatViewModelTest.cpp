// The data-analysis chat model against the fake service: a question's request, its polling and
// steps, completion, failures, the per-tenant store with its history, token counting, export
// and the presentation hand-off, and that nothing of an earlier account is applied.
#include "DAChatRig.h"
#include "features/dataanalysis/DAReplies.h"
#include "support/FinishedReplies.h"
#include "support/TestEnvironment.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QString kStatus = QStringLiteral("/?action=da_status");

QByteArray bytesOf(const QJsonValue& value) {
  return value.isObject() ? QJsonDocument(value.toObject()).toJson()
                          : QJsonDocument(value.toArray()).toJson();
}

QByteArray envelopeOf(const QJsonObject& data) {
  return bytesOf(QJsonObject{{"code", 0}, {"data", data}});
}

class DAChatViewModelTest : public testing::Test, public DAChatRig {
 protected:
  void SetUp() override { ASSERT_TRUE(startDAChat()); }
  bool answered() {
    return waitUntil([&] { return !model->isWaiting(); }, 10s);
  }
};

TEST_F(DAChatViewModelTest, AQuestionIsPolledToItsAnswerCountedStoredAndRemembered) {
  fake.onAction(QStringLiteral("da_query"),
                FakeReply::envelope(QJsonObject{{"task_id", "task-123456789"}}));
  const QJsonArray running{statusStep("意图解析", "done", "识别为环比分析"),
                           statusStep("执行查询", "running", "SELECT month, sum(amount) ...")};
  const QJsonArray finished{statusStep("意图解析", "done", "识别为环比分析"),
                            statusStep("执行查询", "done", "SELECT ...", "查到 2 个月的数据"),
                            statusStep("done", "done", "本月销售额 128 万，较上月增长 12%。")};
  fake.on("GET", kStatus,
          QList<FakeReply>{FakeReply::envelope(statusData(running, false, 100, 20)),
                           FakeReply::envelope(statusData(running, false, 150, 20)),
                           FakeReply::envelope(statusData(finished, false, 150, 20)),
                           FakeReply::envelope(statusData(finished, true, 150, 20))});
  DAChatViewModel& chat = makeModel();
  const QJsonObject context{{"description", "销售总览"}, {"brand_id", "B7"}};

  chat.sendQuestion(QStringLiteral("本月销售额较上月差多少？"), QStringLiteral("B7"), context);
  ASSERT_EQ(chat.messages().size(), 2);
  EXPECT_TRUE(chat.isWaiting());
  EXPECT_TRUE(chat.messages().at(1).isLoading);
  // A second question while one is answered is ignored.
  chat.sendQuestion(QStringLiteral("再问一个"), QStringLiteral("B7"), context);
  EXPECT_EQ(chat.messages().size(), 2);

  ASSERT_TRUE(waitUntil([&] { return chat.messages().at(1).steps.size() == 2; }));
  EXPECT_EQ(chat.messages().at(1).steps.at(1).name, "执行查询");
  EXPECT_TRUE(chat.messages().at(1).text.isEmpty());
  ASSERT_TRUE(answered());

  const DAChatMessage reply = chat.messages().at(1);
  EXPECT_EQ(reply.text, "本月销售额 128 万，较上月增长 12%。");
  EXPECT_FALSE(reply.isLoading);
  EXPECT_EQ(reply.steps.size(), 3);
  // 100/20, then 50/0, then nothing more.
  EXPECT_EQ(neighbours->tokens, (QList<std::pair<qint64, qint64>>{{100, 20}, {50, 0}}));

  const RecordedRequest submit = fake.requestsFor(QStringLiteral("da_query")).value(0);
  const QJsonObject body = submit.json();
  EXPECT_EQ(body.value("question").toString(), "本月销售额较上月差多少？");
  EXPECT_EQ(body.value("brand_id").toString(), "B7");
  EXPECT_EQ(body.value("user_id").toString(), "union-1");
  EXPECT_EQ(body.value("context").toObject(), context);
  EXPECT_EQ(body.value("history").toArray(), QJsonArray());
  EXPECT_EQ(submit.header("Content-Type"), "application/json");
  expectCommonHeaders(submit, "tok-1", "tenant-1");
  for (const RecordedRequest& request : fake.requests())
    if (request.method == "GET")
      EXPECT_EQ(request.query.queryItemValue("task_id"), "task-123456789");

  // The history carries the page prefix; the store holds the answered pair.
  EXPECT_EQ(chat.history(), (QList<std::pair<QString, QString>>{
                                {"user", "[页面：销售总览]\n本月销售额较上月差多少？"},
                                {"assistant", "本月销售额 128 万，较上月增长 12%。"}}));
  const auto stored = DAChatMessage::decodeList(
      settings->value(QStringLiteral("da_chat_messages_v1_tenant-1")).toByteArray());
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, chat.messages());

  // Polling stopped: no timer is left that would ask for the status again.
  for (const QTimer* timer : chat.findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());

  // A model made anew reads the conversation back, with the plain question in its history.
  DAChatViewModel& again = makeModel();
  EXPECT_EQ(again.messages(), chat.messages());
  EXPECT_EQ(again.history().value(0).second, "本月销售额较上月差多少？");
}

TEST_F(DAChatViewModelTest, StatusRepliesGiveStepsFromTheCarrierOrEachStep) {
  const QString detail =
      R"([{"name":"sql_gen","status":"done","detail":"SELECT 1"},{"name":"","status":"x"}])";
  const struct {
    const char* what;
    QJsonObject data;
    QStringList names;
    QStringList summaries;
    bool done;
    QString finalText;
    qint64 input;
  } cases[] = {
      {"the carrier's detail list, its summary on the last step",
       statusData({statusStep("规划查询步骤", "done", "plan"),
                   statusStep("analysis", "done", detail, "共 3 个门店")},
                  false),
       {"sql_gen"},
       {"共 3 个门店"},
       false,
       {},
       0},
      {"no list anywhere: every step",
       statusData(
           {statusStep("意图解析", "done", "a", "s1"), statusStep("执行查询", "running", "b")},
           false),
       {"意图解析", "执行查询"},
       {"s1", ""},
       false,
       {},
       0},
      {"a broken carrier falls back, even with a good list earlier",
       statusData({statusStep("x", "done", detail), statusStep("y", "done", "[not json")}, false),
       {"x", "y"},
       {"", ""},
       false,
       {},
       0},
      {"done with an error step ends with its content",
       statusData({statusStep("执行查询", "done", "q"), statusStep("error", "error", "数据源超时")},
                  true),
       {"执行查询", "error"},
       {"", ""},
       true,
       "数据源超时",
       0},
      {"done without a done step has no text; tokens from usage",
       QJsonObject{{"steps", QJsonArray{statusStep("生成结论", "done", "c", "m")}},
                   {"done", true},
                   {"usage", QJsonObject{{"input_tokens", 42}}}},
       {"生成结论"},
       {"m"},
       true,
       {},
       42},
  };
  for (const auto& c : cases) {
    const auto status = DAReplies::status(envelopeOf(c.data));
    ASSERT_TRUE(status) << c.what;
    QStringList names, summaries;
    for (const DAStep& step : status->steps) {
      names << step.name;
      summaries << step.summary;
    }
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(summaries, c.summaries) << c.what;
    EXPECT_EQ(status->done, c.done) << c.what;
    EXPECT_EQ(status->finalText, c.finalText) << c.what;
    EXPECT_EQ(status->inputTokens, c.input) << c.what;
  }
  // The envelope may come wrapped in "body".
  EXPECT_TRUE(DAReplies::status(
      bytesOf(QJsonObject{{"body", QJsonObject{{"code", 0}, {"data", statusData({}, false)}}}})));

  const QByteArray unusable[] = {
      "not json",
      "[1,2]",
      bytesOf(QJsonObject{{"code", 1}, {"data", statusData({}, true)}}),
      bytesOf(QJsonObject{{"code", "0"}, {"data", statusData({}, true)}}),
      envelopeOf(QJsonObject{}),
      envelopeOf(QJsonObject{{"steps", "none"}, {"done", true}}),
      envelopeOf(QJsonObject{{"steps", QJsonArray{1}}, {"done", true}}),
  };
  for (const QByteArray& body : unusable) EXPECT_FALSE(DAReplies::status(body)) << body.constData();
}

TEST_F(DAChatViewModelTest, MalformedRepliesFailTheQuestionOrAreIgnoredWhilePolling) {
  const FakeReply submitFailures[] = {
      FakeReply::raw(200, "<html>", "text/html"),
      FakeReply::failure(500, "忙"),
      FakeReply::envelope(QJsonObject{{"task_id", 7}}),
      FakeReply::envelope(QJsonArray{}),
      FakeReply::raw(502, ""),
  };
  DAChatViewModel& chat = makeModel();
  int asked = 0;
  for (const FakeReply& failure : submitFailures) {
    fake.onAction(QStringLiteral("da_query"), failure);
    chat.sendQuestion(QStringLiteral("问题"), QStringLiteral("B1"), {});
    ASSERT_TRUE(answered()) << asked;
    const DAChatMessage reply = chat.messages().last();
    ASSERT_EQ(reply.steps.size(), 1);
    EXPECT_EQ(reply.steps.at(0).name, "error");
    EXPECT_EQ(reply.steps.at(0).status, "error");
    EXPECT_EQ(reply.steps.at(0).content, "提交失败，请重试");
    EXPECT_TRUE(reply.text.isEmpty());
    EXPECT_FALSE(reply.isLoading);
    ++asked;
  }
  EXPECT_TRUE(chat.history().isEmpty());
  EXPECT_FALSE(settings->contains(QStringLiteral("da_chat_messages_v1_tenant-1")));

  // Unusable progress replies change nothing and the polling goes on to the answer.
  fake.onAction(QStringLiteral("da_query"), FakeReply::envelope(QJsonObject{{"task_id", "t"}}));
  fake.on("GET", kStatus,
          QList<FakeReply>{
              FakeReply::envelope(statusData({statusStep("意图解析", "running", "")}, false)),
              FakeReply::raw(200, "garbage"), FakeReply::failure(1, "x"),
              FakeReply::envelope(QJsonObject{}),
              FakeReply::envelope(statusData({statusStep("done", "done", "好")}, true))});
  chat.sendQuestion(QStringLiteral("最后一个"), QStringLiteral("B1"), {});
  ASSERT_TRUE(answered());
  EXPECT_EQ(chat.messages().last().text, "好");
  EXPECT_EQ(chat.history().size(), 2);
}

TEST_F(DAChatViewModelTest, AStatusThatNeverFinishesEndsWithItsStepsAndARetryThatAsksAgain) {
  fake.onAction(QStringLiteral("da_query"), FakeReply::envelope(QJsonObject{{"task_id", "t"}}));
  const QJsonArray soFar{statusStep("意图解析", "done", "识别为环比分析"),
                         statusStep("生成 SQL", "running", "")};
  // Failed and empty replies come between, and count toward the deadline.
  fake.on("GET", kStatus,
          QList<FakeReply>{FakeReply::envelope(statusData(soFar, false)), FakeReply::raw(502, ""),
                           FakeReply::envelope(QJsonObject{}),
                           FakeReply::envelope(statusData(soFar, false))});
  DAChatViewModel& chat = makeModel(20, 300);
  chat.sendQuestion(QStringLiteral("门店毛利"), QStringLiteral("B1"), {});
  ASSERT_TRUE(answered());
  DAChatMessage reply = chat.messages().last();
  EXPECT_FALSE(reply.isLoading);
  ASSERT_EQ(reply.steps.size(), 3);
  // The step running at the deadline did not fail: it stopped there, as the analysis did.
  EXPECT_EQ(reply.steps.at(0).status, "done");
  EXPECT_EQ(reply.steps.at(1).name, "生成 SQL");
  EXPECT_EQ(reply.steps.at(1).status, "stopped");
  EXPECT_EQ(reply.steps.at(2).name, "stopped");
  EXPECT_EQ(reply.steps.at(2).status, "stopped");
  EXPECT_EQ(reply.steps.at(2).content, DAChatViewModel::kStalledText);
  for (const DAStep& step : reply.steps) {
    EXPECT_NE(step.status, "error") << step.name.toStdString();
    EXPECT_NE(step.status, "running") << step.name.toStdString();
  }
  EXPECT_TRUE(chat.canRetryAnalysis());
  for (const QTimer* timer : chat.findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive());

  // 重试 asks for the same task's status again; this time it is done.
  fake.on("GET", kStatus,
          FakeReply::envelope(statusData({statusStep("done", "done", "毛利 32%")}, true)));
  const qsizetype polled = fake.requests().size();
  chat.retryAnalysis();
  EXPECT_TRUE(chat.isWaiting());
  EXPECT_FALSE(chat.canRetryAnalysis());
  ASSERT_TRUE(answered());
  EXPECT_GT(fake.requests().size(), polled);
  EXPECT_EQ(chat.messages().last().text, "毛利 32%");
  EXPECT_EQ(fake.requests().last().query.queryItemValue("task_id"), "t");
}

TEST_F(DAChatViewModelTest, EachPollAbandonsTheOneBeforeIt) {
  fake.onAction(QStringLiteral("da_query"), FakeReply::envelope(QJsonObject{{"task_id", "t"}}));
  // Every answer comes later than the next tick: none is ever taken.
  fake.on("GET", kStatus,
          FakeReply::envelope(statusData({statusStep("意图解析", "running", "")}, false))
              .withDelay(1500ms));
  DAChatViewModel& chat = makeModel(50);
  chat.sendQuestion(QStringLiteral("问"), QStringLiteral("B1"), {});
  const auto polls = [&] {
    qsizetype count = 0;
    for (const RecordedRequest& request : fake.requests()) count += request.method == "GET";
    return count;
  };
  ASSERT_TRUE(waitUntil([&] { return polls() >= 40; }, 10s));
  EXPECT_TRUE(chat.messages().last().steps.isEmpty());
  EXPECT_TRUE(chat.isWaiting());
}

TEST_F(DAChatViewModelTest, TheTaskIdStaysOneQueryValue) {
  fake.onAction(QStringLiteral("da_query"),
                FakeReply::envelope(QJsonObject{{"task_id", "a&task_id=b c#d"}}));
  fake.on("GET", kStatus,
          FakeReply::envelope(statusData({statusStep("done", "done", "完")}, true)));
  DAChatViewModel& chat = makeModel();
  chat.sendQuestion(QStringLiteral("问"), QStringLiteral("B1"), {});
  ASSERT_TRUE(answered());
  EXPECT_EQ(chat.messages().last().text, "完");
  QList<RecordedRequest> polls;
  for (const RecordedRequest& request : fake.requests())
    if (request.method == "GET") polls << request;
  ASSERT_FALSE(polls.isEmpty());
  EXPECT_EQ(polls.at(0).query.allQueryItemValues("task_id"), QStringList{"a&task_id=b c#d"});
}

TEST_F(DAChatViewModelTest, EachTenantHasItsStoreAndHistoryTravelsInItsLastTwenty) {
  const struct {
    std::optional<QString> tenant;
    const char* key;
  } keys[] = {{std::nullopt, "da_chat_messages_v1__default"},
              {QStringLiteral(" \t"), "da_chat_messages_v1__default"},
              {QStringLiteral(" t9\t"), "da_chat_messages_v1_t9"}};
  DAChatViewModel& chat = makeModel();
  for (const auto& k : keys) {
    config->setTenantCode(k.tenant);
    EXPECT_EQ(chat.historyKey(), k.key);
  }
  config->setTenantCode(QStringLiteral("tenant-1"));

  // [A, B, C] gives only A; a list with one unreadable message is not read at all.
  storeMessages("da_chat_messages_v1_tenant-1", {question("A"), question("B"), answer("C")});
  EXPECT_EQ(makeModel().history(), (QList<std::pair<QString, QString>>{{"user", "A"}}));
  QJsonArray broken = QJsonDocument::fromJson(DAChatMessage::encodeList({question("A")})).array();
  QJsonObject first = broken.at(0).toObject();
  first.remove("isLoading");
  broken.replace(0, first);
  settings->setValue("da_chat_messages_v1_tenant-1", QJsonDocument(broken).toJson());
  EXPECT_TRUE(makeModel().messages().isEmpty());

  // 12 answered pairs and an unanswered question: 25 entries, the last 20 travel.
  QList<DAChatMessage> stored;
  for (int i = 1; i <= 12; ++i)
    stored << question(QString("Q%1").arg(i)) << answer(QString("A%1").arg(i));
  stored << question("Q13") << answer("");
  storeMessages("da_chat_messages_v1_tenant-1", stored);
  DAChatViewModel& loaded = makeModel();
  ASSERT_EQ(loaded.history().size(), 25);
  fake.onAction(QStringLiteral("da_query"), FakeReply::failure(1, "x"));
  loaded.sendQuestion(QStringLiteral("Q14"), QStringLiteral("B1"), {});
  ASSERT_TRUE(answered());
  const QJsonArray sent =
      fake.requestsFor(QStringLiteral("da_query")).value(0).json().value("history").toArray();
  ASSERT_EQ(sent.size(), 20);
  EXPECT_EQ(sent.first().toObject().value("content").toString(), "A3");
  EXPECT_EQ(sent.last().toObject().value("content").toString(), "Q13");
}

TEST_F(DAChatViewModelTest, AnAccountChangeDropsTheEarlierOwnersReplies) {
  storeMessages("da_chat_messages_v1_tenant-2",
                {question("上周客流？"), answer("上周客流 3.2 万。")});
  FakeReply slowSubmit = FakeReply::envelope(QJsonObject{{"task_id", "old"}});
  slowSubmit.delay = 300ms;
  fake.onAction(QStringLiteral("da_query"), slowSubmit);
  fake.on("GET", kStatus,
          FakeReply::envelope(statusData({statusStep("done", "done", "旧答案")}, true, 9, 9)));
  // One status request per question: the first is not abandoned by a second tick.
  DAChatViewModel& chat = makeModel(60'000);
  FinishedReplies replies(network);
  chat.sendQuestion(QStringLiteral("旧问题"), QStringLiteral("B1"), {});
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("da_query")));

  config->setTenantCode(QStringLiteral("tenant-2"));
  chat.resetForAccountChange();
  ASSERT_TRUE(waitUntil([&] { return chat.messages().size() == 2; }));
  ASSERT_TRUE(replies.waitFor(1));  // the slow submit's reply, or its cut-off
  EXPECT_EQ(chat.messages().at(1).text, "上周客流 3.2 万。");
  EXPECT_FALSE(chat.isWaiting());
  EXPECT_TRUE(neighbours->tokens.isEmpty());
  EXPECT_FALSE(settings->contains(QStringLiteral("da_chat_messages_v1_tenant-1")));
  for (const RecordedRequest& request : fake.requests()) EXPECT_NE(request.method, "GET");

  // A status reply in flight when the user signs out is dropped too.
  FakeReply slowStatus =
      FakeReply::envelope(statusData({statusStep("done", "done", "x")}, true, 5, 5));
  slowStatus.delay = 300ms;
  fake.onAction(QStringLiteral("da_query"), FakeReply::envelope(QJsonObject{{"task_id", "t2"}}));
  fake.on("GET", kStatus, slowStatus);
  chat.sendQuestion(QStringLiteral("新问题"), QStringLiteral("B1"), {});
  ASSERT_TRUE(waitUntil([&] {
    for (const RecordedRequest& request : fake.requests())
      if (request.method == "GET") return true;
    return false;
  }));
  config->setUserUnionId(QStringLiteral("union-9"));
  ASSERT_TRUE(replies.waitFor(3));  // the slow status reply, or its cut-off
  EXPECT_TRUE(chat.messages().last().isLoading);
  EXPECT_TRUE(neighbours->tokens.isEmpty());
  const auto stored =
      DAChatMessage::decodeList(settings->value("da_chat_messages_v1_tenant-2").toByteArray());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 2);
}

TEST_F(DAChatViewModelTest, ExportAndPresentationHandOffSendWhatTheAnswerHolds) {
  fake.onAction(
      QStringLiteral("da_to_doc"),
      QList<FakeReply>{FakeReply::envelope(QJsonObject{{"doc_url", "https://docs.velto.test/d/1"}}),
                       FakeReply::envelope(QJsonObject{{"url", "file:///etc/passwd"}}),
                       FakeReply::raw(200, "oops")});
  DAChatViewModel& chat = makeModel();
  chat.setInjectedContext(QJsonObject{{"brand_id", "B7"}});

  chat.exportToCloudDoc(QStringLiteral(" \n\t"), QStringLiteral("标题"));
  EXPECT_FALSE(chat.isExportingDoc());
  chat.exportToCloudDoc(QStringLiteral("\n 本月结论 \n"), QStringLiteral("  "));
  EXPECT_TRUE(chat.isExportingDoc());
  chat.exportToCloudDoc(QStringLiteral("第二次"), std::nullopt);  // ignored while one runs
  ASSERT_TRUE(waitUntil([&] { return !chat.isExportingDoc(); }));
  EXPECT_EQ(neighbours->documents, QList<QUrl>{QUrl("https://docs.velto.test/d/1")});
  const QJsonObject body = fake.requestsFor(QStringLiteral("da_to_doc")).value(0).json();
  EXPECT_EQ(body,
            (QJsonObject{{"content", "本月结论"}, {"user_id", "union-1"}, {"brand_id", "B7"}}));

  // A non-web address and a broken reply open nothing.
  chat.exportToCloudDoc(QStringLiteral("二"), QStringLiteral(" 周报 "));
  ASSERT_TRUE(waitUntil([&] { return !chat.isExportingDoc(); }));
  EXPECT_EQ(fake.requestsFor(QStringLiteral("da_to_doc")).value(1).json().value("title"), "周报");
  chat.exportToCloudDoc(QStringLiteral("三"), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !chat.isExportingDoc(); }));
  EXPECT_EQ(neighbours->documents.size(), 1);
  EXPECT_EQ(fake.requestsFor(QStringLiteral("da_to_doc")).size(), 3);

  chat.makePresentation(QStringLiteral(" \n "));
  chat.makePresentation(QStringLiteral("  毛利率 38%  "));
  EXPECT_TRUE(neighbours->prompts.isEmpty());  // on the next turn
  ASSERT_TRUE(waitUntil([&] { return !neighbours->prompts.isEmpty(); }));
  EXPECT_EQ(
      neighbours->prompts,
      QStringList{"请把下面这份数据分析做成一份 PPT，突出关键结论和数据对比：\n\n毛利率 38%"});
}

}  // namespace
