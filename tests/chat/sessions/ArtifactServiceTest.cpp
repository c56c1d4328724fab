// Session outputs: the decoding of an output and what its kind shows, the address that may be
// opened, and the service's loading, refreshing and cancelling against the fake service.
#include "chat/sessions/ArtifactService.h"
#include "support/AwaitCompletion.h"
#include "support/ClientRig.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::optional<ArtifactItem> parsedItem(const char* json) {
  return ArtifactItem::fromJson(QJsonDocument::fromJson(json).object());
}

TEST(ArtifactItemJson, RequiresAnIntegerIdAndAnAddress) {
  const std::optional<ArtifactItem> bare = parsedItem(R"({"id":7,"url":"https://o/7"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (ArtifactItem{7, "file", "", "https://o/7", "", std::nullopt}));
  EXPECT_EQ(bare->kindLabel(), "文件");
  EXPECT_EQ(bare->iconName(), "paperclip");

  const std::optional<ArtifactItem> full = parsedItem(
      R"({"id":8,"url":"https://o/8","kind":"sheet","title":"销量","source_tool":"create_sheet",
          "created_at":"2025-03-01T16:30:00+08:00"})");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, (ArtifactItem{8, "sheet", "销量", "https://o/8", "create_sheet",
                                 QDateTime::fromString("2025-03-01T08:30:00Z", Qt::ISODate)}));

  for (const char* skipped :
       {R"({"id":"8","url":"https://o/8"})", R"({"id":8,"url":""})",
        R"({"id":8.5,"url":"https://o/8"})", R"({"url":"https://o/8"})", R"({"id":8,"url":3})"})
    EXPECT_FALSE(parsedItem(skipped)) << skipped;

  struct Case {
    const char* createdAt;
    bool read;
  };
  for (const Case c : {Case{"2025-03-01T08:30:00Z", true}, Case{"2025-03-01T08:30:00.123Z", false},
                       Case{"2025-03-01 08:30:00", false}, Case{"2025-03-01T08:30:00", false}}) {
    QJsonObject json{{"id", 1}, {"url", "https://o/1"}, {"created_at", c.createdAt}};
    EXPECT_EQ(ArtifactItem::fromJson(json)->createdAt.has_value(), c.read) << c.createdAt;
  }
}

TEST(ArtifactItemKind, LabelSymbolAndTitleFollowTheKind) {
  struct Case {
    const char* kind;
    const char* label;
    const char* icon;
  };
  const Case cases[] = {
      {"doc", "文档", "doc.text.fill"},
      {"sheet", "表格", "tablecells.fill"},
      {"base", "多维表格", "square.grid.3x3.fill"},
      {"wiki", "知识库", "doc.text.fill"},
      {"minutes", "妙记", "waveform"},
      {"image", "图片", "photo.fill"},
      {"video", "视频", "film.fill"},
      {"file", "文件", "paperclip"},
      {"Sheet", "文件", "paperclip"},
      {"pdf", "文件", "paperclip"},
  };
  for (const Case& c : cases) {
    ArtifactItem item;
    item.kind = c.kind;
    EXPECT_EQ(item.kindLabel(), QString::fromUtf8(c.label)) << c.kind;
    EXPECT_EQ(item.iconName(), c.icon) << c.kind;
    EXPECT_EQ(item.displayTitle(), "未命名" + QString::fromUtf8(c.label)) << c.kind;
    item.title = "周报";
    EXPECT_EQ(item.displayTitle(), "周报");
  }
}

TEST(ArtifactItemAddress, OnlyWebAddressesOpen) {
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"https://docs.example.com/d/1?x=1", true},
      {"HTTP://example.com/a", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"velto://session?id=1", false},
      {"smb://server/share", false},
      {"https://", false},
      {"not an address", false},
      {"/home/user/report.docx", false},
  };
  for (const Case& c : cases) {
    ArtifactItem item;
    item.url = c.url;
    EXPECT_EQ(item.openableURL().has_value(), c.opens) << c.url;
  }
}

QJsonObject output(qint64 id, const QString& title = {}) {
  return {{"id", id}, {"url", QStringLiteral("https://o/%1").arg(id)}, {"title", title}};
}

FakeReply outputs(const QJsonArray& elements) {
  return FakeReply::json(elements);
}

class ArtifactServiceTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    service = std::make_unique<ArtifactService>(*client, session);
    QObject::connect(&session, &QNetworkAccessManager::finished, [this] { ++finishedReplies; });
  }

  static QString path(const QString& session) {
    return "/api/native/sessions/" + session + "/artifacts";
  }
  void answer(const QString& session, const FakeReply& reply) {
    fake.on("GET", path(session) + "?limit=50", reply);
  }
  void answer(const QString& session, const QList<FakeReply>& replies) {
    fake.on("GET", path(session) + "?limit=50", replies);
  }
  qsizetype requestsFor(const QString& session) const {
    qsizetype count = 0;
    for (const RecordedRequest& request : fake.requests()) count += request.path == path(session);
    return count;
  }
  // Waits until `count` replies have been handled since the test began.
  bool settled(int count) {
    return waitUntil([&] { return finishedReplies >= count && !service->isLoading(); });
  }
  QList<qint64> ids() const {
    QList<qint64> listed;
    for (const ArtifactItem& item : service->items()) listed.append(item.id);
    return listed;
  }

  QNetworkAccessManager session;
  std::unique_ptr<ArtifactService> service;
  int finishedReplies = 0;
};

TEST_F(ArtifactServiceTest, LoadingASessionStoresItsOutputsInReplyOrder) {
  answer("A", outputs({output(3, "三"), QJsonObject{{"id", "4"}, {"url", "https://o/4"}}, output(1),
                       QJsonObject{{"id", 5}, {"url", ""}}}));
  service->load(QStringLiteral("A"));
  EXPECT_TRUE(service->isLoading());
  ASSERT_TRUE(settled(1));
  EXPECT_EQ(ids(), (QList<qint64>{3, 1}));
  EXPECT_EQ(service->loadedSessionId(), "A");
  const RecordedRequest request = fake.requests().first();
  EXPECT_EQ(request.query.queryItemValue("limit"), "50");
  expectCommonHeaders(request, {}, {});

  // The loaded session again: nothing; no session or the empty id: an empty list, no request.
  service->load(QStringLiteral("A"));
  EXPECT_EQ(requestsFor("A"), 1);
  for (const std::optional<QString>& none :
       {std::optional<QString>(), std::optional<QString>("")}) {
    answer("A", outputs({output(3)}));
    service->load(QStringLiteral("A"));
    service->load(none);
    EXPECT_TRUE(service->items().isEmpty());
    EXPECT_FALSE(service->loadedSessionId());
    EXPECT_FALSE(service->isLoading());
  }
}

TEST_F(ArtifactServiceTest, FailuresKeepTheListAndLoadingAgainRequestsAgain) {
  answer("A", QList<FakeReply>{outputs({output(1), output(2)}),
                               FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonArray{}}}),
                               FakeReply::json(QJsonArray{output(9)}, 401),
                               FakeReply::raw(200, "not json"),
                               FakeReply::json(QJsonArray{output(9), 4})});
  service->load(QStringLiteral("A"));
  ASSERT_TRUE(settled(1));
  for (int failing = 2; failing <= 5; ++failing) {
    service->fetch(QStringLiteral("A"), true);
    EXPECT_EQ(ids(), (QList<qint64>{1, 2})) << "the old list stays while refreshing";
    ASSERT_TRUE(settled(failing));
    EXPECT_EQ(ids(), (QList<qint64>{1, 2})) << failing;
    EXPECT_EQ(service->loadedSessionId(), "A");
  }

  // A first load that failed is not loaded: loading the session again asks again.
  answer("B", QList<FakeReply>{FakeReply::json(QJsonObject{}, 500), outputs({})});
  service->load(QStringLiteral("B"));
  ASSERT_TRUE(settled(6));
  EXPECT_FALSE(service->loadedSessionId());
  service->load(QStringLiteral("B"));
  ASSERT_TRUE(settled(7));
  EXPECT_EQ(requestsFor("B"), 2);
  EXPECT_EQ(service->loadedSessionId(), "B");
  EXPECT_TRUE(service->items().isEmpty());
}

TEST_F(ArtifactServiceTest, ANewerRequestCancelsTheOneInFlight) {
  answer("A", outputs({output(1)}).withDelay(std::chrono::seconds(2)));
  answer("B", outputs({output(2)}));
  service->load(QStringLiteral("A"));
  ASSERT_TRUE(waitUntil([&] { return requestsFor("A") == 1; }));
  service->load(QStringLiteral("B"));
  ASSERT_TRUE(settled(2));
  EXPECT_EQ(ids(), QList<qint64>{2});
  EXPECT_EQ(service->loadedSessionId(), "B");

  // Twice before the first reply: the first request is cancelled, the second one answers.
  answer("C", QList<FakeReply>{outputs({output(7)}).withDelay(std::chrono::seconds(2)),
                               outputs({output(8)})});
  service->load(QStringLiteral("C"));
  ASSERT_TRUE(waitUntil([&] { return requestsFor("C") == 1; }));
  service->fetch(QStringLiteral("C"), true);
  ASSERT_TRUE(settled(4));
  EXPECT_EQ(ids(), QList<qint64>{8});
  EXPECT_EQ(requestsFor("C"), 2);
}

TEST_F(ArtifactServiceTest, AReplyForASessionNoLongerCurrentIsDropped) {
  answer("A", outputs({output(1)}));
  answer("B", outputs({output(2)}));
  service->load(QStringLiteral("B"));
  ASSERT_TRUE(settled(1));
  service->fetch(QStringLiteral("A"), true);
  ASSERT_TRUE(settled(2));
  EXPECT_EQ(ids(), QList<qint64>{2});
  EXPECT_EQ(service->loadedSessionId(), "B");
}

TEST_F(ArtifactServiceTest, AnUnforcedFetchAsksOnlyWhenTheListIsNotThere) {
  answer("A", QList<FakeReply>{outputs({output(1)}), outputs({})});
  service->load(QStringLiteral("A"));
  ASSERT_TRUE(settled(1));
  // Loaded and not empty: settled at once without a request.
  EXPECT_TRUE(completionAtOnce<std::monostate>(
      [&](auto done) { service->fetch(QStringLiteral("A"), false, [done] { done({}); }); }));
  EXPECT_EQ(requestsFor("A"), 1);
  EXPECT_TRUE(completionAtOnce<std::monostate>(
      [&](auto done) { service->fetch(QString(), true, [done] { done({}); }); }));

  // A forced refresh brings an empty list.
  service->fetch(QStringLiteral("A"), true);
  ASSERT_TRUE(settled(2));
  EXPECT_TRUE(service->items().isEmpty());
  // Loaded with an empty list: an unforced fetch asks again.
  service->fetch(QStringLiteral("A"), false);
  ASSERT_TRUE(settled(3));
  EXPECT_EQ(requestsFor("A"), 3);
}

TEST_F(ArtifactServiceTest, KeepsEveryOutputTheServiceSends) {
  QJsonArray many;
  for (int i = 0; i < 60; ++i) many.append(output(i));
  answer("A", outputs(many));
  service->load(QStringLiteral("A"));
  ASSERT_TRUE(settled(1));
  EXPECT_EQ(service->items().size(), 60);
}

}  // namespace
