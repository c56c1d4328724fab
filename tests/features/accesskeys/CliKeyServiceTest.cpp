// The key service against the fake service: each operation's method, path, headers and body,
// the envelope's texts, the list and its catalogue, refusals that send nothing, and whose
// account a late reply belongs to (a token refresh keeps it, a tenant change drops it and
// clears what it marked).
#include "CliKeyJson.h"
#include "features/accesskeys/CliKeyService.h"
#include "support/ClientRig.h"
#include "support/FinishedReplies.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

const QString kKeys = QStringLiteral("/api/cli/keys");
const QString kSecret = QStringLiteral("tq_live_S3cr3tKeyText_0123456789");

QJsonObject listData() {
  return QJsonObject{
      {"list", QJsonArray{cliKeyJson(1, "active", "Claude Code · Studio", {"doc:read"}),
                          cliKeyJson(2, "expired", "Cursor", {"doc:write"}, {{"renewable", true}})}},
      {"revoked", QJsonArray{cliKeyJson(3, "revoked", "旧的", {"doc:read"}),
                             cliKeyJson(4, "revoked", "", {})}},
      {"revokedTotal", 1},
      {"partial", true},
      {"tenantCode", "tenant-1"},
      {"scopeCatalog",
       QJsonArray{QJsonObject{{"key", "doc:read"}, {"title", "文档只读"}, {"risk", "safe"},
                              {"default", true}},
                  QJsonObject{{"key", "doc:write"}, {"title", "文档可改"}}, QJsonObject{{"key", 1}}}},
      {"scopePresets",
       QJsonArray{QJsonObject{{"key", "ro"}, {"title", "只读"}, {"scopes", QJsonArray{"doc:read"}}}}},
      {"scopeGrid",
       QJsonObject{{"rows", QJsonArray{QJsonObject{
                                {"key", "doc"}, {"title", "文档"}, {"read", "doc:read"},
                                {"write", "doc:write"}}}}}}};
}

CliAccessKey sampleKey(int id, const QString& status = QStringLiteral("active")) {
  return *CliAccessKey::decode(cliKeyJson(id, status, "k", {"doc:read"}));
}

class CliKeyServiceTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    endpoint = std::make_unique<MovableEndpoint>(*client);
    service = std::make_unique<CliKeyService>(*endpoint, *client, session, *config);
    fake.on("GET", kKeys, FakeReply::envelope(listData()));
  }

  // Runs `start` with a completion and waits for its answer.
  bool outcomeOf(const std::function<void(CliKeyService::Completion)>& start) {
    auto answer = std::make_shared<std::optional<bool>>();
    start([answer](bool ok) { *answer = ok; });
    EXPECT_TRUE(waitUntil([&] { return answer->has_value(); }));
    return answer->value_or(false);
  }
  void loadAndWait() {
    service->loadKeys();
    ASSERT_TRUE(waitUntil([&] { return service->load().kind != CliKeyLoad::Kind::loading; }));
  }
  QList<RecordedRequest> requestsTo(const QByteArray& method, const QString& path) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.method == method && request.path == path) found.append(request);
    return found;
  }

  QNetworkAccessManager session;
  std::unique_ptr<MovableEndpoint> endpoint;
  std::unique_ptr<CliKeyService> service;
};

TEST_F(CliKeyServiceTest, TheListIsAGetWhoseReplyPublishesKeysTotalsAndTheCatalogue) {
  LogCapture log(QStringLiteral("CliKey"));
  EXPECT_TRUE(service->catalogue().isFallback);
  loadAndWait();

  const QList<RecordedRequest> gets = requestsTo("GET", kKeys);
  ASSERT_EQ(gets.size(), 1);
  expectCommonHeaders(gets.at(0), "tok-1", "tenant-1");
  EXPECT_TRUE(gets.at(0).body.isEmpty());
  EXPECT_FALSE(gets.at(0).hasHeader("Content-Type"));

  EXPECT_EQ(service->load().kind, CliKeyLoad::Kind::loaded);
  ASSERT_EQ(service->keys().size(), 2);
  EXPECT_EQ(service->keys().at(1).label, "Cursor");
  EXPECT_EQ(service->revokedKeys().size(), 2);
  EXPECT_EQ(service->revokedTotal(), 2);  // never below the keys listed
  EXPECT_TRUE(service->listMaybeIncomplete());
  EXPECT_EQ(service->listedTenant(), "tenant-1");
  const CliKeyCatalogue& catalogue = service->catalogue();
  EXPECT_FALSE(catalogue.isFallback);
  ASSERT_EQ(catalogue.scopes.size(), 2);
  EXPECT_EQ(catalogue.presets.size(), 1);
  ASSERT_TRUE(catalogue.grid);
  EXPECT_EQ(catalogue.grid->columns.size(), 2);
  EXPECT_EQ(log.messages(),
            QStringList{"列表已刷新 tenant=tenant-1 live=2 revoked=2/2 partial=true"});

  // An empty success keeps the catalogue but not the presets or the grid.
  fake.on("GET", kKeys, FakeReply::envelope());
  loadAndWait();
  EXPECT_TRUE(service->keys().isEmpty());
  EXPECT_EQ(service->catalogue().scopes.size(), 2);
  EXPECT_TRUE(service->catalogue().presets.isEmpty());
  EXPECT_FALSE(service->catalogue().grid);
}

TEST_F(CliKeyServiceTest, EachFailureEndsInItsTextAndKeepsTheList) {
  loadAndWait();
  const struct {
    const char* what;
    FakeReply reply;
    QString base;  // null: the fake
    QString text;
  } cases[] = {
      {"msg trimmed", FakeReply::failure(7, " 没有权限\t"), {}, "没有权限"},
      {"code as text", FakeReply::json(QJsonObject{{"code", "0"}}), {},
       "服务端拒绝了这次请求（code=-1，HTTP 200）"},
      {"blank msg", FakeReply::json(QJsonObject{{"code", 9}, {"msg", "  "}, {"message", "x"}}, 403),
       {}, "服务端拒绝了这次请求（code=9，HTTP 403）"},
      {"not JSON", FakeReply::raw(502, "Bad gateway"), {}, "服务端返回了读不懂的内容（HTTP 502）"},
      {"an array", FakeReply::json(QJsonArray{}), {}, "服务端返回了读不懂的内容（HTTP 200）"},
      {"unusable base", FakeReply::envelope(), "not a url", "接口地址不对：not a url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    endpoint->base = c.base;
    fake.on("GET", kKeys, c.reply);
    loadAndWait();
    EXPECT_EQ(service->load(), (CliKeyLoad{CliKeyLoad::Kind::failed, c.text}));
    EXPECT_EQ(service->keys().size(), 2);
  }
  endpoint->base = QString();
  // HTTP 500 whose envelope says 0 is a success.
  fake.on("GET", kKeys, FakeReply::json(QJsonObject{{"code", 0}, {"data", listData()}}, 500));
  loadAndWait();
  EXPECT_EQ(service->load().kind, CliKeyLoad::Kind::loaded);
  // A transport failure names the platform's reason.
  fake.stop();
  loadAndWait();
  EXPECT_TRUE(service->load().message.startsWith("网络请求失败：")) << service->load().message.toStdString();
}

TEST_F(CliKeyServiceTest, WithoutTokenOrTenantNothingIsSent) {
  const struct {
    std::optional<QString> token;
    std::optional<QString> tenant;
    QString text;
  } cases[] = {
      {std::nullopt, QStringLiteral("tenant-1"), "请先登录后再管理密钥"},
      {QStringLiteral(""), QStringLiteral("tenant-1"), "请先登录后再管理密钥"},
      {QStringLiteral("tok-1"), QStringLiteral(" \t"), "当前没有租户上下文，请先在左下角切换到一个租户"},
      {QStringLiteral("tok-1"), std::nullopt, "当前没有租户上下文，请先在左下角切换到一个租户"},
  };
  for (const auto& c : cases) {
    client->setCachedToken(c.token);
    config->setTenantCode(c.tenant);
    service->loadKeys();
    EXPECT_EQ(service->load(), (CliKeyLoad{CliKeyLoad::Kind::failed, c.text}));
    EXPECT_EQ(service->currentBlocker(), c.text);
  }
  EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(CliKeyServiceTest, CreatePostsTheTrimmedLabelAndSortedScopesAndNeverLogsTheKey) {
  LogCapture log;
  fake.on("POST", kKeys,
          FakeReply::envelope([] {
            QJsonObject data = cliKeyJson(9, "active", "Claude Code", {"doc:write", "doc:read"});
            data.insert("key", kSecret);
            return data;
          }()));
  EXPECT_TRUE(outcomeOf([&](auto done) {
    service->createKey(" Claude Code \n", {"doc:write", "doc:read", "cloud_pc"}, {}, done);
  }));
  const QList<RecordedRequest> posts = requestsTo("POST", kKeys);
  ASSERT_EQ(posts.size(), 1);
  expectCommonHeaders(posts.at(0), "tok-1", "tenant-1");
  EXPECT_EQ(posts.at(0).header("Content-Type"), "application/json");
  EXPECT_EQ(posts.at(0).json(),
            (QJsonObject{{"label", "Claude Code"},
                         {"scopes", QJsonArray{"cloud_pc", "doc:read", "doc:write"}}}));
  ASSERT_TRUE(service->created());
  EXPECT_EQ(service->created()->key, kSecret);
  EXPECT_EQ(service->created()->row.id, 9);
  EXPECT_FALSE(service->isCreating());
  // The list is asked again.
  EXPECT_TRUE(waitUntil([&] { return requestsTo("GET", kKeys).size() == 1; }));
  EXPECT_TRUE(waitUntil([&] { return service->load().kind == CliKeyLoad::Kind::loaded; }));

  EXPECT_TRUE(log.taggedMessages().contains("CliKey: 已生成 prefix=tq_k9 scopes=doc:write,doc:read"));
  EXPECT_FALSE(LogCapture::rawText().contains(kSecret.toUtf8()));

  // With a handler of its own the key goes there and `created` stays as it was.
  service->setCreated(std::nullopt);
  std::optional<CliKeyPlaintext> handed;
  EXPECT_TRUE(outcomeOf([&](auto done) {
    service->createKey("x", {"doc:read"}, [&handed](const CliKeyPlaintext& p) { handed = p; }, done);
  }));
  EXPECT_EQ(handed ? handed->key : QString(), kSecret);
  EXPECT_FALSE(service->created());
  EXPECT_FALSE(LogCapture::rawText().contains(kSecret.toUtf8()));
}

TEST_F(CliKeyServiceTest, CreateRefusesLocallyAndReportsAnIncompleteReply) {
  EXPECT_FALSE(outcomeOf([&](auto done) { service->createKey("  \n", {}, {}, done); }));
  EXPECT_EQ(service->actionError(), "请填写备注名（用于日后辨认这枚密钥）");
  EXPECT_FALSE(outcomeOf([&](auto done) { service->createKey("a", {}, {}, done); }));
  EXPECT_EQ(service->actionError(), "至少勾选一项权限");
  EXPECT_TRUE(fake.requests().isEmpty());

  FakeReply slow = FakeReply::envelope(cliKeyJson(9, "active", "a", {}));  // no "key"
  slow.delay = 300ms;
  fake.on("POST", kKeys, slow);
  auto first = std::make_shared<std::optional<bool>>();
  service->createKey("a", {"doc:read"}, {}, [first](bool ok) { *first = ok; });
  EXPECT_TRUE(service->isCreating());
  // A second create while one is in flight ends at once.
  EXPECT_FALSE(outcomeOf([&](auto done) { service->createKey("b", {"doc:read"}, {}, done); }));
  ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
  EXPECT_FALSE(**first);
  EXPECT_EQ(requestsTo("POST", kKeys).size(), 1);
  EXPECT_EQ(service->actionError(),
            "服务端返回的生成结果不完整，这枚密钥可能已经创建但拿不到明文，请刷新列表确认后撤销重来");
  EXPECT_FALSE(service->created());
  EXPECT_TRUE(waitUntil([&] { return requestsTo("GET", kKeys).size() == 1; }));
}

TEST_F(CliKeyServiceTest, ChangesSendTheirRequestsLogAndReload) {
  LogCapture log(QStringLiteral("CliKey"));
  for (const char* method : {"PATCH", "DELETE", "POST"})
    fake.on(method, kKeys + "/*", FakeReply::envelope());
  CliAccessKey key = sampleKey(7);
  key.scopes = {"doc:write", "doc:read"};
  CliAccessKey expiring = sampleKey(8);
  expiring.expiringSoon = true;

  EXPECT_TRUE(outcomeOf([&](auto done) { service->updateScopes(key, {"im", "doc:read"}, done); }));
  EXPECT_TRUE(outcomeOf([&](auto done) { service->rename(key, "  新名字 \n", done); }));
  EXPECT_TRUE(outcomeOf([&](auto done) { service->revoke(key, done); }));
  EXPECT_TRUE(outcomeOf([&](auto done) { service->renew(expiring, done); }));

  const struct {
    QByteArray method;
    QString path;
    std::optional<QJsonObject> body;  // none: no body and no content type
  } expected[] = {
      {"PATCH", kKeys + "/7/scopes", QJsonObject{{"scopes", QJsonArray{"doc:read", "im"}}}},
      {"PATCH", kKeys + "/7/label", QJsonObject{{"label", "新名字"}}},
      {"DELETE", kKeys + "/7", std::nullopt},
      {"POST", kKeys + "/8/renew", QJsonObject{}},
  };
  QList<RecordedRequest> changes;
  for (const RecordedRequest& request : fake.requests())
    if (request.path != kKeys) changes.append(request);
  ASSERT_EQ(changes.size(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].path.toStdString());
    EXPECT_EQ(changes.at(i).method, expected[i].method);
    EXPECT_EQ(changes.at(i).path, expected[i].path);
    expectCommonHeaders(changes.at(i), "tok-1", "tenant-1");
    if (expected[i].body) {
      EXPECT_EQ(changes.at(i).header("Content-Type"), "application/json");
      EXPECT_EQ(QJsonDocument::fromJson(changes.at(i).body).object(), *expected[i].body);
    } else {
      EXPECT_TRUE(changes.at(i).body.isEmpty());
      EXPECT_FALSE(changes.at(i).hasHeader("Content-Type"));
    }
  }
  EXPECT_TRUE(waitUntil([&] { return requestsTo("GET", kKeys).size() == 4; }));
  const QStringList lines = log.messages();
  for (const char* line : {"权限已改 prefix=tq_k7 before=doc:read|doc:write after=doc:read|im",
                           "备注名已改 prefix=tq_k7 len=3", "已撤销 prefix=tq_k7",
                           "已重新启用 prefix=tq_k8"})
    EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
  EXPECT_TRUE(service->busyIds().isEmpty());
  EXPECT_EQ(service->actionError(), std::nullopt);
}

TEST_F(CliKeyServiceTest, RefusalsAndABusyKeySendNothing) {
  fake.on("DELETE", kKeys + "/*", [](const RecordedRequest&) {
    FakeReply reply = FakeReply::envelope();
    reply.delay = 200ms;
    return reply;
  });
  CliAccessKey renewable = sampleKey(5, "expired");
  renewable.renewable = true;
  const struct {
    CliAccessKey key;
    QString text;
  } renewals[] = {
      {sampleKey(1, "active"), "这枚密钥现在是正常的，不需要重新启用"},
      {sampleKey(2, "revoked"), "已撤销的密钥不能重新启用（撤销是永久终态），请生成一枚新的"},
      {sampleKey(3, "expired"), "这枚密钥当前状态是「已过期」，服务端没有开放重新启用"},
      {sampleKey(4, "idle_disabled"), "这枚密钥当前状态是「闲置停用」，服务端没有开放重新启用"},
      {sampleKey(6, "frozen"), "这枚密钥当前状态是「frozen」，服务端没有开放重新启用"},
  };
  for (const auto& c : renewals) {
    EXPECT_FALSE(outcomeOf([&](auto done) { service->renew(c.key, done); }));
    EXPECT_EQ(service->actionError(), c.text);
  }
  EXPECT_FALSE(outcomeOf([&](auto done) { service->rename(sampleKey(1), " ", done); }));
  EXPECT_EQ(service->actionError(), "备注名不能为空");
  EXPECT_FALSE(outcomeOf([&](auto done) { service->rename(sampleKey(1), QString(129, 'x'), done); }));
  EXPECT_EQ(service->actionError(), "备注名最多 128 个字符");
  EXPECT_TRUE(fake.requests().isEmpty());

  // Revoking twice quickly sends one request; the second ends at once and says nothing.
  service->setActionError(std::nullopt);
  auto first = std::make_shared<std::optional<bool>>();
  service->revoke(sampleKey(1), [first](bool ok) { *first = ok; });
  EXPECT_EQ(service->busyIds(), QSet<qint64>{1});
  EXPECT_FALSE(outcomeOf([&](auto done) { service->revoke(sampleKey(1), done); }));
  EXPECT_EQ(service->actionError(), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return first->has_value(); }));
  EXPECT_TRUE(**first);
  EXPECT_EQ(requestsTo("DELETE", kKeys + "/1").size(), 1);
  EXPECT_TRUE(service->busyIds().isEmpty());
  // The expired key the service marked renewable is sent.
  fake.on("POST", kKeys + "/5/renew", FakeReply::envelope());
  EXPECT_TRUE(outcomeOf([&](auto done) { service->renew(renewable, done); }));
}

TEST_F(CliKeyServiceTest, OnlyTheNewestListRequestIsApplied) {
  QJsonObject older = listData();
  older.insert("tenantCode", "older");
  FakeReply slow = FakeReply::envelope(older);
  slow.delay = 400ms;
  fake.on("GET", kKeys, QList<FakeReply>{slow, FakeReply::envelope(listData())});
  FinishedReplies replies(session);
  service->loadKeys();
  ASSERT_TRUE(fake.waitForRequests(1));
  service->loadKeys();
  ASSERT_TRUE(fake.waitForRequests(2));
  ASSERT_TRUE(waitUntil([&] { return service->load().kind == CliKeyLoad::Kind::loaded; }));
  ASSERT_TRUE(replies.waitFor(2));  // the older reply too
  EXPECT_EQ(service->listedTenant(), "tenant-1");
}

TEST_F(CliKeyServiceTest, ATokenRefreshKeepsTheStateAndTheReply) {
  loadAndWait();
  service->setActionError(QStringLiteral("上一次的错误"));
  FakeReply slow = FakeReply::envelope();
  slow.delay = 300ms;
  fake.on("PATCH", kKeys + "/*", slow);
  auto renamed = std::make_shared<std::optional<bool>>();
  service->rename(sampleKey(1), "新名字", [renamed](bool ok) { *renamed = ok; });
  client->setCachedToken(QStringLiteral("tok-2"));  // refreshed while the reply is on its way
  ASSERT_TRUE(waitUntil([&] { return renamed->has_value(); }));
  EXPECT_TRUE(**renamed);
  EXPECT_TRUE(service->busyIds().isEmpty());
  // The next operation finds the same account: nothing published is reset.
  EXPECT_EQ(service->keys().size(), 2);
  EXPECT_EQ(service->actionError(), "上一次的错误");
  ASSERT_TRUE(waitUntil([&] { return requestsTo("GET", kKeys).size() == 2; }));
  const QList<RecordedRequest> gets = requestsTo("GET", kKeys);
  EXPECT_EQ(gets.last().header("Authorization"), "Bearer tok-2");
}

TEST_F(CliKeyServiceTest, AReplyOfAnotherTenantIsDroppedAndClearsItsMarks) {
  loadAndWait();
  const auto slowly = [](FakeReply reply) {
    reply.delay = 300ms;
    return reply;
  };
  QJsonObject created = cliKeyJson(9, "active", "a", {"doc:read"});
  created.insert("key", kSecret);
  fake.on("POST", kKeys, slowly(FakeReply::envelope(created)));
  fake.on("PATCH", kKeys + "/*", slowly(FakeReply::envelope()));
  fake.on("GET", kKeys, slowly(FakeReply::envelope(listData())));

  auto createDone = std::make_shared<std::optional<bool>>();
  auto renameDone = std::make_shared<std::optional<bool>>();
  service->createKey("a", {"doc:read"}, {}, [createDone](bool ok) { *createDone = ok; });
  service->rename(sampleKey(2), "b", [renameDone](bool ok) { *renameDone = ok; });
  service->loadKeys();
  EXPECT_TRUE(service->isCreating());
  EXPECT_EQ(service->busyIds(), QSet<qint64>{2});
  EXPECT_EQ(service->load().kind, CliKeyLoad::Kind::loading);

  config->setTenantCode(QStringLiteral("tenant-2"));  // no reset has run yet
  ASSERT_TRUE(waitUntil([&] { return createDone->has_value() && renameDone->has_value(); }));
  EXPECT_FALSE(**createDone);
  EXPECT_FALSE(**renameDone);
  ASSERT_TRUE(waitUntil([&] { return service->load().kind != CliKeyLoad::Kind::loading; }, 2s));
  EXPECT_FALSE(service->isCreating());
  EXPECT_TRUE(service->busyIds().isEmpty());
  EXPECT_EQ(service->load().kind, CliKeyLoad::Kind::idle);
  EXPECT_TRUE(service->keys().isEmpty());
  EXPECT_FALSE(service->created());
  EXPECT_FALSE(service->catalogue().isFallback);  // the catalogue outlives the account

  // A reset first (the app's tenant switch), then an old reply: dropped, the new marks stay.
  fake.on("PATCH", kKeys + "/*", slowly(FakeReply::envelope()));
  auto late = std::make_shared<std::optional<bool>>();
  service->rename(sampleKey(3), "c", [late](bool ok) { *late = ok; });
  config->setTenantCode(QStringLiteral("tenant-3"));
  service->resetForTenantChange();
  service->setActionError(QStringLiteral("新租户的错误"));
  ASSERT_TRUE(waitUntil([&] { return late->has_value(); }));
  EXPECT_FALSE(**late);
  EXPECT_EQ(service->actionError(), "新租户的错误");
}

}  // namespace
