// The service's mapping: fetched from the fake service, cached for the next launch, and kept
// as it was whenever a fetch fails.
#include "ToolDisplayTestBed.h"

#include "api/ServiceEndpoint.h"
#include "chat/engine/ToolDisplayBuiltIns.h"
#include "core/JsonRead.h"
#include "support/AwaitCompletion.h"
#include "support/LogCapture.h"

#include <QJsonArray>

namespace {

const QString kMappingPath = QStringLiteral("/client/tool-display-mapping");

// The mapping in force before each fetch: "grep" with a running text of its own.
const QJsonObject kOlderMapping{
    {"version", 1}, {"tools", QJsonObject{{"grep", QJsonObject{{"running_text", "旧的…"}}}}}};

class ToolDisplayMapping : public ToolDisplayTestBed {
 protected:
  // Refreshes and waits until the refresh has ended.
  void refresh() {
    Completion<> finished;
    table->refreshRemoteMapping(finished.receiver());
    ASSERT_TRUE(finished.wait());
  }

  void startFromOlderMapping() {
    cacheMapping(kOlderMapping);
    table->loadCachedMapping();
    ASSERT_EQ(table->forTool("grep").runningText, "旧的…");
  }

  QByteArray cachedBytes() const {
    return settings->value(ToolDisplayTable::cacheKey()).toByteArray();
  }
};

TEST_F(ToolDisplayMapping, AFetchedMappingReplacesTheOneInForceAndTheCacheAsAWhole) {
  startFromOlderMapping();
  const QJsonObject data{
      {"version", 7},
      {"tools",
       QJsonObject{{"Glob", QJsonObject{{"icon", "list_indent"},
                                        {"running_text", "正在找…"},
                                        {"done_text", "找到了"},
                                        {"param_labels", QJsonObject{{"pattern", "规则"}}}}},
                   {"read_file", QJsonObject{{"running_text", "读…"}}}}},
      {"note", "kept with the mapping"}};
  fake.on("GET", kMappingPath, FakeReply::envelope(data));
  const LogCapture log(QStringLiteral("ToolDisplayMapping"));
  refresh();

  EXPECT_EQ(table->forTool(" GLOB"),
            (ToolDisplay{"list.bullet.indent", "正在找…", "找到了", {{"pattern", "规则"}}}));
  // A mapped tool shows nothing of its built-in record, labels included.
  EXPECT_EQ(table->forTool("read_file"), (ToolDisplay{"gearshape", "读…", "完成了一个步骤", {}}));
  EXPECT_EQ(table->forTool("read"), ToolDisplayBuiltIns::records().value("read"));
  // The older mapping is gone, not merged.
  EXPECT_EQ(table->forTool("grep"), ToolDisplayBuiltIns::records().value("grep"));
  EXPECT_EQ(JsonRead::parseObject(cachedBytes()), data);
  EXPECT_EQ(log.messages(), QStringList({"工具映射已更新，version=7，共 2 项"}));

  // The mapping is public: none of the client's headers go with it.
  ASSERT_EQ(fake.requests().size(), 1);
  const RecordedRequest request = fake.requests().first();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, kMappingPath);
  for (const char* header : {"Authorization", "X-Device-ID", "X-Request-Id", "X-Client-Platform"})
    EXPECT_FALSE(request.hasHeader(header)) << header;

  // The next launch starts from this mapping.
  const std::unique_ptr<ToolDisplayTable> nextLaunch = makeTable();
  nextLaunch->loadCachedMapping();
  EXPECT_EQ(nextLaunch->forTool("glob"), table->forTool("glob"));
}

TEST_F(ToolDisplayMapping, AMappingWithoutAVersionIsTakenAndLoggedWithMinusOne) {
  startFromOlderMapping();
  fake.on("GET", kMappingPath,
          FakeReply::envelope(QJsonObject{
              {"version", "8"}, {"tools", QJsonObject{{"cron", QJsonObject{{"icon", "alarm"}}}}}}));
  const LogCapture log(QStringLiteral("ToolDisplayMapping"));
  refresh();
  EXPECT_EQ(table->forTool("cron").icon, "alarm");
  EXPECT_EQ(log.messages(), QStringList({"工具映射已更新，version=-1，共 1 项"}));
}

struct MappingFailureCase {
  const char* what;
  FakeReply reply;
  // The log line, or its beginning when it ends in the error's description.
  QString line;
  bool describesError;
};

const QString kFetchFailed = QStringLiteral("拉取失败，沿用本地兜底：");
const QString kBadFormat = QStringLiteral("服务端响应格式异常，沿用本地兜底");
const QString kNoTools = QStringLiteral("服务端 tools 为空，沿用本地兜底");
const QJsonObject kUsableTools{{"glob", QJsonObject{{"icon", "list"}}}};

const MappingFailureCase kMappingFailureCases[] = {
    {"status 500", FakeReply::envelope(QJsonObject{{"tools", kUsableTools}}).withStatus(500),
     QStringLiteral("服务端返回 HTTP 500，沿用本地兜底"), false},
    {"status 404", FakeReply::raw(404, "missing"),
     QStringLiteral("服务端返回 HTTP 404，沿用本地兜底"), false},
    {"204 without a body", FakeReply::raw(204, ""), kFetchFailed, true},
    {"body that is not JSON", FakeReply::raw(200, "<html>"), kFetchFailed, true},
    {"code as text",
     FakeReply::json(QJsonObject{{"code", "0"}, {"data", QJsonObject{{"tools", kUsableTools}}}}),
     kBadFormat, false},
    {"code not 0",
     FakeReply::json(QJsonObject{{"code", 3}, {"data", QJsonObject{{"tools", kUsableTools}}}}),
     kBadFormat, false},
    {"no code", FakeReply::json(QJsonObject{{"data", QJsonObject{{"tools", kUsableTools}}}}),
     kBadFormat, false},
    {"no data", FakeReply::envelope(), kBadFormat, false},
    {"tools that are no object",
     FakeReply::envelope(QJsonObject{{"tools", QJsonArray{kUsableTools}}}), kBadFormat, false},
    {"a list at the top", FakeReply::json(QJsonArray{QJsonObject{{"code", 0}}}), kBadFormat, false},
    {"empty tools", FakeReply::envelope(QJsonObject{{"version", 9}, {"tools", QJsonObject()}}),
     kNoTools, false},
    {"tools without a usable entry",
     FakeReply::envelope(QJsonObject{{"tools", QJsonObject{{"glob", 1}}}}), kNoTools, false},
};

TEST_F(ToolDisplayMapping, AFailedFetchKeepsTheMappingInForceAndTheCacheAndSaysWhy) {
  startFromOlderMapping();
  const QByteArray cached = cachedBytes();
  for (const MappingFailureCase& row : kMappingFailureCases) {
    SCOPED_TRACE(row.what);
    fake.on("GET", kMappingPath, row.reply);
    const LogCapture log(QStringLiteral("ToolDisplayMapping"));
    refresh();
    EXPECT_EQ(table->forTool("grep").runningText, "旧的…");
    EXPECT_EQ(table->forTool("glob"), ToolDisplayBuiltIns::records().value("glob"));
    EXPECT_EQ(cachedBytes(), cached);
    const QStringList lines = log.messages();
    ASSERT_EQ(lines.size(), 1);
    if (row.describesError)
      EXPECT_TRUE(lines[0].startsWith(row.line) && lines[0].size() > row.line.size())
          << lines[0].toStdString();
    else
      EXPECT_EQ(lines[0], row.line);
  }
}

TEST_F(ToolDisplayMapping, WithoutCacheOrNetworkLookupsStillAnswer) {
  fake.stop();
  const LogCapture log(QStringLiteral("ToolDisplayMapping"));
  table->loadCachedMapping();
  refresh();
  const QStringList lines = log.messages();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith(kFetchFailed) && lines[0].size() > kFetchFailed.size())
      << lines[0].toStdString();
  EXPECT_FALSE(settings->contains(ToolDisplayTable::cacheKey()));
  EXPECT_EQ(table->forTool("bash").runningText, "正在执行操作…");
  EXPECT_EQ(table->forTool("nothing_known"), ToolDisplay::fallback());
}

TEST_F(ToolDisplayMapping, AFetchThatTimesOutKeepsTheMappingInForce) {
  startFromOlderMapping();
  const std::unique_ptr<ToolDisplayTable> impatient = std::make_unique<ToolDisplayTable>(
      *settings, *client, session, std::chrono::milliseconds(50));
  impatient->loadCachedMapping();
  fake.on(
      "GET", kMappingPath,
      FakeReply::envelope(QJsonObject{{"tools", kUsableTools}}).withDelay(std::chrono::seconds(3)));
  const LogCapture log(QStringLiteral("ToolDisplayMapping"));
  Completion<> finished;
  impatient->refreshRemoteMapping(finished.receiver());
  ASSERT_TRUE(finished.wait());
  const QStringList lines = log.messages();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith(kFetchFailed) && lines[0].size() > kFetchFailed.size())
      << lines[0].toStdString();
  EXPECT_EQ(impatient->forTool("grep").runningText, "旧的…");
  EXPECT_EQ(impatient->forTool("glob"), ToolDisplayBuiltIns::records().value("glob"));
}

// An endpoint whose API base URL forms no address.
class UnusableToolDisplayEndpoint : public ServiceEndpoint {
 public:
  QString apiBaseURL() const override { return QStringLiteral("not a base url"); }
  void applyCommonHeaders(QNetworkRequest&) const override {}
};

TEST_F(ToolDisplayMapping, AnUnusableBaseURLFetchesNothingAndLogsNothing) {
  UnusableToolDisplayEndpoint endpoint;
  ToolDisplayTable unusable(*settings, endpoint, session);
  const LogCapture log(QStringLiteral("ToolDisplayMapping"));
  Completion<> finished;
  unusable.refreshRemoteMapping(finished.receiver());
  EXPECT_TRUE(finished.arrived());
  EXPECT_TRUE(fake.requests().isEmpty());
  EXPECT_TRUE(log.messages().isEmpty());
}

struct CachedMappingCase {
  const char* what;
  QByteArray stored;
};

const CachedMappingCase kUnusableCacheCases[] = {
    {"not JSON", "{\"tools\":"},       {"a list", "[{\"tools\":{}}]"},
    {"no tools", "{\"version\":3}"},   {"tools that are no object", "{\"tools\":[{\"grep\":{}}]}"},
    {"empty tools", "{\"tools\":{}}"}, {"no usable entry", "{\"tools\":{\"grep\":\"旧的\"}}"},
};

TEST_F(ToolDisplayMapping, AnUnusableCacheLeavesTheBuiltInTableInForce) {
  table->loadCachedMapping();
  EXPECT_EQ(table->forTool("grep"), ToolDisplayBuiltIns::records().value("grep"));
  for (const CachedMappingCase& row : kUnusableCacheCases) {
    SCOPED_TRACE(row.what);
    settings->setValue(ToolDisplayTable::cacheKey(), row.stored);
    const std::unique_ptr<ToolDisplayTable> launch = makeTable();
    launch->loadCachedMapping();
    EXPECT_EQ(launch->forTool("grep"), ToolDisplayBuiltIns::records().value("grep"));
  }
}

}  // namespace
