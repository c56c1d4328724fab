// The design service against the fake service: the capability list with its per-tenant cache,
// the history and where a result lies in it, pending results taken and acknowledged, the one
// running task followed to its end, uploads through a presigned address, and what a tenant
// switch or an earlier owner's answer does.
#include "api/DesignCapabilityList.h"
#include "features/scenehall/DesignCapabilityCache.h"
#include "features/scenehall/DesignService.h"
#include "support/AwaitCompletion.h"
#include "support/ClientRig.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

const QString kHistory = QStringLiteral("/client/creation/history");
const QString kStatus = QStringLiteral("/client/creation/task_status");
const QString kPending = QStringLiteral("/client/creation/pending_results");
const QString kAck = QStringLiteral("/client/creation/pending_results/ack");
const QString kTicket = QStringLiteral("/client/creation/upload_url");

QJsonObject record(const QString& taskId, const QString& capability, const QString& output,
                   const QJsonObject& extra = {}) {
  QJsonObject json{{"taskId", taskId}, {"capability", capability}, {"outputUrl", output}};
  for (auto it = extra.begin(); it != extra.end(); ++it) json.insert(it.key(), it.value());
  return json;
}

class DesignServiceTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
  }
  DesignService& makeService() {
    service = std::make_unique<DesignService>(*client, session, *config, *settings, clock, 60ms);
    return *service;
  }
  QList<RecordedRequest> requestsTo(const QString& path, const QString& type = {}) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == path && (type.isEmpty() || request.query.queryItemValue("type") == type))
        found.append(request);
    return found;
  }

  QNetworkAccessManager session;
  std::unique_ptr<DesignService> service;
};

TEST_F(DesignServiceTest, CapabilitiesArePublishedCachedPerTenantAndFallenBackOn) {
  DesignService& design = makeService();
  fake.on(
      "GET", "/client/design/capabilities",
      FakeReply::envelope(QJsonObject{
          {"scenes",
           QJsonArray{QJsonObject{
               {"name", "营销设计"},
               {"tools",
                QJsonArray{QJsonObject{{"capability", "poster_design"}, {"name", "活动海报"}},
                           QJsonObject{{"capability", "text_to_image"}, {"name", "文生图"}},
                           QJsonObject{{"capability", "unknown_tool"}, {"name", "新工具"}}}}}}}}));
  LogCapture log(QStringLiteral("Design"));
  client->fetchDesignCapabilities(design.capabilitiesReceiver());
  ASSERT_TRUE(waitUntil([&] { return design.remoteCapabilities().has_value(); }));
  ASSERT_EQ(design.remoteCapabilities()->size(), 2);
  EXPECT_EQ(design.remoteCapabilities()->at(0).name, "活动海报");
  EXPECT_FALSE(design.remoteCapabilities()->at(1).needsImage1);
  EXPECT_TRUE(log.messages().contains("能力清单：服务端下发 3 条，本地表只认得 2 条"));
  EXPECT_TRUE(settings->contains("design_capabilities_v1_tenant-1"));
  EXPECT_EQ(design.capabilityDisplayName("poster_design"), "活动海报");
  EXPECT_EQ(design.capabilityDisplayName("ai_eraser"), "AI消除");
  EXPECT_EQ(design.capabilityDisplayName("nothing"), "设计生成");

  const struct {
    const char* what;
    QString tenantAtStart;
    QString tenantAtAnswer;
    std::optional<int> published;  // none: the list is none; -1: unchanged
    QString line;
  } cases[] = {
      {"a failure with this tenant's cache", "tenant-1", "tenant-1", 2,
       "能力清单拉取失败（网络错误：断了），改用本租户上一次成功的 2 条"},
      {"an answer for the previous tenant", "tenant-1", "tenant-2", -1,
       "能力清单丢弃：响应回来时租户已从 tenant-1 切到 tenant-2"},
      {"a failure without cache", "tenant-2", "tenant-2", std::nullopt,
       "能力清单拉取失败（网络错误：断了）且本租户无缓存，中文名只能靠本地表兜底"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    config->setTenantCode(c.tenantAtStart);
    design.setRemoteCapabilities(
        QList<DesignCapability>{*DesignCapability::builtin("ai_eraser", "x", "y")});
    const auto receiver = design.capabilitiesReceiver();
    config->setTenantCode(c.tenantAtAnswer);
    LogCapture lines(QStringLiteral("Design"));
    receiver(QStringLiteral("网络错误：断了"));
    ASSERT_TRUE(waitUntil([&] { return lines.messages().contains(c.line); }))
        << lines.messages().join('\n').toStdString();
    if (c.published == -1)
      EXPECT_EQ(design.remoteCapabilities()->constFirst().id, "ai_eraser");
    else if (!c.published)
      EXPECT_EQ(design.remoteCapabilities(), std::nullopt);
    else
      EXPECT_EQ(design.remoteCapabilities()->size(), *c.published);
  }
}

TEST_F(DesignServiceTest, TheCapabilityCacheKeepsOnlyWhatItCanStillRead) {
  const QList<DesignCapability> list{
      *DesignCapability::builtin("poster_design", "海报", "营销"),
      *DesignCapability::builtin("background_removal", "抠图", "通用")};
  DesignCapabilityCache::save(*settings, list, "");
  DesignCapabilityCache::save(*settings, {}, "t-empty");
  EXPECT_FALSE(settings->contains("design_capabilities_v1_"));
  EXPECT_FALSE(settings->contains("design_capabilities_v1_t-empty"));
  DesignCapabilityCache::save(*settings, list, "t-1");
  EXPECT_EQ(DesignCapabilityCache::load(*settings, "t-1"), list);
  EXPECT_EQ(DesignCapabilityCache::load(*settings, ""), std::nullopt);

  const struct {
    const char* what;
    QByteArray stored;
    std::optional<qsizetype> count;
  } cases[] = {
      {"another tenant's record",
       R"({"tenant":"t-9","items":[{"id":"poster_design","name":"海报","group":"g"}]})",
       std::nullopt},
      {"unknown ids dropped",
       R"({"tenant":"t-2","items":[{"id":"gone","name":"旧","group":"g"},{"id":"poster_design","name":"海报","group":"g"}]})",
       1},
      {"nothing known", R"({"tenant":"t-2","items":[{"id":"gone","name":"旧","group":"g"}]})",
       std::nullopt},
      {"not JSON", "{broken", std::nullopt},
      // A record with an item that lacks a field cannot be read at all.
      {"an item without its group",
       R"({"tenant":"t-2","items":[{"id":"poster_design","name":"海报"},{"id":"background_removal","name":"抠图","group":"g"}]})",
       std::nullopt},
      {"an item that is not an object",
       R"({"tenant":"t-2","items":[7,{"id":"poster_design","name":"海报","group":"g"}]})",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings->setValue("design_capabilities_v1_t-2", c.stored);
    const auto loaded = DesignCapabilityCache::load(*settings, "t-2");
    EXPECT_EQ(loaded.has_value(), c.count.has_value());
    if (loaded) EXPECT_EQ(loaded->size(), *c.count);
  }
}

TEST_F(DesignServiceTest, HistoryIsPublishedAndPendingResultsAreTakenAfterIt) {
  FakeReply history = FakeReply::envelope(QJsonObject{
      {"total", 3},
      {"records",
       QJsonArray{record("t1", "poster_design", "https://oss/a.png?sig=1",
                         {{"outputUrls", QJsonArray{"https://oss/a.png", "https://oss/b.png",
                                                    "https://oss/c.png?x=1"}}}),
                  record("t2", "poster_design", ""),
                  QJsonObject{{"taskId", "t3"}, {"outputUrl", "https://oss/d.png"}},
                  record("t4", "ai_eraser", "https://oss/e.png")}}});
  history.delay = 300ms;
  fake.on("GET", kHistory + "?type=all", history);
  fake.on("GET", kPending,
          FakeReply::envelope(QJsonObject{
              {"items", QJsonArray{QJsonObject{{"taskId", "t1"}}, QJsonObject{{"id", 9}},
                                   QJsonObject{{"taskId", "t4"}}}}}));
  fake.on("POST", kAck, FakeReply::envelope());
  DesignService& design = makeService();

  qsizetype acksWhenShown = -1;
  QObject::connect(&design, &DesignService::historyItemsChanged, &design, [&] {
    if (acksWhenShown < 0) acksWhenShown = requestsTo(kAck).size();
  });
  design.fetchPendingResults();
  ASSERT_TRUE(waitUntil([&] { return !requestsTo(kAck).isEmpty(); }));
  EXPECT_EQ(acksWhenShown, 0) << "taken only once shown";
  EXPECT_EQ(requestsTo(kAck).constFirst().json().value("taskIds").toArray(),
            QJsonArray({"t1", "t4"}));
  ASSERT_EQ(design.historyItems().size(), 2);
  EXPECT_EQ(design.historyItems()[0].capabilityName, "海报");
  EXPECT_EQ(design.historyItems()[1].capabilityName, "AI消除");
  EXPECT_EQ(requestsTo(kHistory, "all").constFirst().query.queryItemValue("size"), "30");

  const struct {
    QString url;
    std::optional<std::pair<QString, int>> found;
  } locations[] = {{"https://oss/c.png?x=2", std::pair(QString("t1"), 2)},
                   {"https://oss/a.png", std::pair(QString("t1"), 0)},
                   {"https://oss/e.png?v=3", std::pair(QString("t4"), 0)},
                   {"", std::nullopt},
                   {"?sig=1", std::nullopt},
                   {"https://oss/d.png", std::nullopt}};
  for (const auto& c : locations)
    EXPECT_EQ(design.locateResult(c.url), c.found) << c.url.toStdString();

  // Twenty seconds later nothing is asked; twenty-one seconds later it is.
  clock.advanceMSecs(20'000);
  design.fetchPendingResults();
  EXPECT_EQ(requestsTo(kPending).size(), 1);
  clock.advanceMSecs(1'000);
  // A history answer that fails acknowledges nothing.
  fake.on("GET", kHistory + "?type=all", FakeReply::failure(1, "忙"));
  LogCapture log(QStringLiteral("DesignHistory"));
  design.fetchPendingResults();
  ASSERT_TRUE(waitUntil([&] { return log.messages().contains("←响应解析失败 err=nil"); }));
  EXPECT_EQ(requestsTo(kPending).size(), 2);
  EXPECT_EQ(requestsTo(kAck).size(), 1);
  EXPECT_EQ(design.historyItems().size(), 2) << "a failed answer keeps the list";

  config->clearIdentity();
  clock.advanceMSecs(60'000);
  design.fetchPendingResults();
  EXPECT_EQ(requestsTo(kPending).size(), 2);
}

TEST_F(DesignServiceTest, ARunningTaskIsFollowedWithOneStatusRequestAtATime) {
  fake.on(
      "GET", kHistory + "?type=design",
      FakeReply::envelope(QJsonObject{
          {"records",
           QJsonArray{
               QJsonObject{
                   {"taskId", "done-1"}, {"capability", "poster_design"}, {"status", "succeeded"}},
               QJsonObject{
                   {"taskId", "t 1&x=2"}, {"capability", "poster_design"}, {"status", "running"}},
               QJsonObject{
                   {"taskId", "later"}, {"capability", "poster_design"}, {"status", "queued"}}}}}));
  FakeReply slow = FakeReply::envelope(QJsonObject{{"status", "processing"}, {"retrying", true}});
  slow.delay = 400ms;
  fake.on(
      "GET", kStatus,
      {slow, FakeReply::envelope(QJsonObject{{"status", "succeeded"},
                                             {"outputUrl", "https://oss/p.png"},
                                             {"longImageUrl", "https://oss/long.png"},
                                             {"thumbnailUrls", QJsonArray{"https://oss/t.png"}}})});
  LogCapture log(QStringLiteral("Design"));
  DesignService& design = makeService();
  ASSERT_TRUE(waitUntil([&] { return design.isGenerating(); }));
  EXPECT_EQ(requestsTo(kHistory, "design").constFirst().query.queryItemValue("size"), "10");
  ASSERT_TRUE(waitUntil([&] { return !design.isGenerating(); }, 10s));
  const QList<RecordedRequest> polls = requestsTo(kStatus);
  ASSERT_EQ(polls.size(), 2) << "ticks while the slow answer was out sent nothing";
  EXPECT_EQ(polls[0].query.queryItemValue("taskId", QUrl::FullyDecoded), "t 1&x=2");
  EXPECT_FALSE(design.isPolling());
  EXPECT_TRUE(log.messages().contains(
      "启动/切租户时发现在跑的创作任务，恢复轮询 taskId=t 1&x=2 cap=poster_design status=running"));
  EXPECT_TRUE(log.messages().contains("任务 t 1&x=2 正在自动重试：服务端未说明"));
  EXPECT_TRUE(
      log.messages().contains("任务 t 1&x=2 出图完成，1 张（另有拼合长图）（缩略图 1 "
                              "张）；出图在「设计」tab 的生成记录里"));
  ASSERT_TRUE(waitUntil([&] { return !requestsTo(kHistory, "all").isEmpty(); }));
}

TEST_F(DesignServiceTest, ATaskThatNeverFinishesStallsAtItsDeadlineAndARetryFollowsItAgain) {
  fake.on("GET", kHistory + "?type=design",
          FakeReply::envelope(QJsonObject{
              {"records",
               QJsonArray{QJsonObject{
                   {"taskId", "t1"}, {"capability", "poster_design"}, {"status", "running"}}}}}));
  // Failed status replies count toward the deadline as the unfinished ones do.
  fake.on(
      "GET", kStatus,
      {FakeReply::envelope(QJsonObject{{"status", "processing"}}), FakeReply::failure(500, "忙"),
       FakeReply::envelope(QJsonObject{{"status", "processing"}})});
  DesignService& design = makeService();
  design.setPollDeadline(400ms);
  ASSERT_TRUE(waitUntil([&] { return design.isGenerating(); }));
  ASSERT_TRUE(waitUntil([&] { return design.hasStalledTask(); }, 10s));
  EXPECT_FALSE(design.isGenerating());
  EXPECT_FALSE(design.isPolling());

  fake.on("GET", kStatus,
          FakeReply::envelope(
              QJsonObject{{"status", "succeeded"}, {"outputUrl", "https://oss/p.png"}}));
  const qsizetype asked = requestsTo(kStatus).size();
  design.retryStalledTask();
  EXPECT_TRUE(design.isGenerating());
  EXPECT_FALSE(design.hasStalledTask());
  ASSERT_TRUE(waitUntil([&] { return !design.isGenerating(); }, 10s));
  EXPECT_GT(requestsTo(kStatus).size(), asked);
  for (const RecordedRequest& poll : requestsTo(kStatus))
    EXPECT_EQ(poll.query.queryItemValue("taskId", QUrl::FullyDecoded), "t1")
        << poll.query.toString().toStdString();
  EXPECT_FALSE(design.hasStalledTask());
}

TEST_F(DesignServiceTest, ATenantSwitchDropsTheOldTenantAndEarlierOwnersAnswersAreDropped) {
  fake.on("GET", kHistory + "?type=design",
          FakeReply::envelope(QJsonObject{
              {"records",
               QJsonArray{QJsonObject{
                   {"taskId", "t-run"}, {"capability", "poster_design"}, {"status", "queued"}}}}}));
  fake.on("GET", kStatus, FakeReply::envelope(QJsonObject{{"status", "processing"}}));
  DesignService& design = makeService();
  ASSERT_TRUE(waitUntil([&] { return design.isPolling(); }));
  design.setRemoteCapabilities(
      QList<DesignCapability>{*DesignCapability::builtin("ai_eraser", "x", "y")});

  fake.on("GET", kHistory + "?type=design",
          FakeReply::envelope(QJsonObject{{"records", QJsonArray()}}));
  config->setTenantCode(QStringLiteral("tenant-2"));
  design.resetForTenantSwitch();
  ASSERT_TRUE(waitUntil([&] { return !design.isGenerating(); }));
  EXPECT_FALSE(design.isPolling());
  EXPECT_EQ(design.remoteCapabilities(), std::nullopt);
  EXPECT_TRUE(waitUntil([&] { return requestsTo(kHistory, "design").size() == 2; }))
      << "the new tenant is probed";

  FakeReply late = FakeReply::envelope(
      QJsonObject{{"records", QJsonArray{record("x", "ai_eraser", "https://oss/x.png")}}});
  late.delay = 200ms;
  fake.on("GET", kHistory + "?type=all", late);
  LogCapture log(QStringLiteral("Design"));
  design.loadHistory();
  config->setUserUnionId(QStringLiteral("union-2"));
  ASSERT_TRUE(
      waitUntil([&] { return log.messages().contains("生成记录：发出后账号或租户已换，丢弃"); }));
  EXPECT_TRUE(design.historyItems().isEmpty());
}

TEST_F(DesignServiceTest, UploadsGoThroughThePresignedAddressWithoutServiceHeaders) {
  DesignService& design = makeService();
  const QByteArray bytes("%PDF-1.4 发票");
  const auto ticket = [&](const QJsonObject& data) {
    fake.on("POST", kTicket, FakeReply::envelope(data));
  };
  const QJsonObject good{{"uploadUrl", fake.baseURL() + "/oss/put?sig=abc"},
                         {"ossUrl", "https://oss.example/inv.pdf"}};
  const struct {
    const char* what;
    QJsonObject data;
    int putStatus;
    std::optional<QString> stored;
    bool put;
  } cases[] = {
      {"stored", good, 200, "https://oss.example/inv.pdf", true},
      {"created is not enough", good, 201, std::nullopt, true},
      {"no address to put to",
       {{"uploadUrl", "::not a url"}, {"ossUrl", "https://oss/x"}},
       200,
       std::nullopt,
       false},
      {"no stored address", {{"uploadUrl", fake.baseURL() + "/oss/put"}}, 200, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ticket(c.data);
    fake.on("PUT", "/oss/put", FakeReply::raw(c.putStatus, ""));
    const qsizetype putsBefore = requestsTo("/oss/put").size();
    Completion<std::optional<QString>> done;
    design.uploadFile(bytes, "发票.pdf", "application/pdf", "invoice", done.receiver());
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(*done.value(), c.stored);
    EXPECT_EQ(requestsTo("/oss/put").size() - putsBefore, c.put ? 1 : 0);
  }
  const RecordedRequest ticketRequest = requestsTo(kTicket).constFirst();
  EXPECT_EQ(ticketRequest.json(),
            (QJsonObject{
                {"type", "invoice"}, {"file_name", "发票.pdf"}, {"mime_type", "application/pdf"}}));
  expectCommonHeaders(ticketRequest, "tok-1", "tenant-1");
  const RecordedRequest put = requestsTo("/oss/put").constFirst();
  EXPECT_EQ(put.body, bytes);
  EXPECT_EQ(put.header("Content-Type"), "application/pdf");
  EXPECT_EQ(put.query.queryItemValue("sig"), "abc");
  EXPECT_FALSE(put.hasHeader("Authorization"));
  EXPECT_FALSE(put.hasHeader("X-Device-Token"));
  EXPECT_FALSE(put.hasHeader("User-Tenant-Code"));
}

}  // namespace
