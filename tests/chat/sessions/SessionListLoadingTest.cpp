// Loading the session list: cache first, then page 1; the throttle and the back-off after 429;
// the merge with what only this client knows; further pages; cancelled requests.
#include "SessionsTestBed.h"
#include "chat/engine/EngineDriver.h"
#include "chat/sessions/FakeSessionNeighbours.h"

#include "support/LogCapture.h"

#include <QSignalSpy>

namespace {

class SessionListLoadingTest : public SessionsTestBed {};

TEST_F(SessionListLoadingTest, ShowsTheCacheAtOnceThenTheFirstPage) {
  ASSERT_TRUE(service->listCache().fileFor(config->userUnionId()));
  service->saveCachedConversations({record(QStringLiteral("old"), "2024-01-01T00:00:00Z"),
                                    record(QStringLiteral("new"), "2024-02-01T00:00:00Z")});
  service->listCache().waitForWrites();
  fake.on("GET", QStringLiteral("/api/native/sessions"),
          page({row(QStringLiteral("a"), "2024-03-01T00:00:00Z"),
                row(QStringLiteral("b"), "2024-04-01T00:00:00.5Z")}));

  service->loadConversations();
  EXPECT_EQ(ids(), (QStringList{"new", "old"}));  // before any reply, newest first
  EXPECT_FALSE(service->isLoading());

  ASSERT_TRUE(waitUntil([&] { return ids() == QStringList{"b", "a"}; }));
  const RecordedRequest request = listRequests().first();
  EXPECT_EQ(request.query.query(QUrl::FullyDecoded),
            QStringLiteral("device_id=device-1&union_id=user-1&page=1&size=30&module=chat&"
                           "kind=normal"));
  EXPECT_FALSE(service->loadFailed());
  QStringList cached;
  for (const Conversation& c : cachedList()) cached.append(c.id);
  EXPECT_EQ(cached, (QStringList{"b", "a"}));
}

TEST_F(SessionListLoadingTest, ThrottlesBurstsIntoOneTrailingRequest) {
  fake.on("GET", QStringLiteral("/api/native/sessions"), page({}));
  const LogCapture log(QStringLiteral("Conversation"));
  service->loadConversations();
  clock.advanceMSecs(100);
  service->loadConversations();
  service->loadConversations();
  ASSERT_TRUE(waitForListRequests(1));
  drainMainQueue();
  EXPECT_EQ(log.messages(), QStringList{QStringLiteral("会话列表刷新被节流，已排 4.9s 后补拉")});

  steps.advance(std::chrono::milliseconds(4949));
  drainMainQueue();
  EXPECT_EQ(listRequests().size(), 1);
  steps.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(waitForListRequests(2));
  EXPECT_EQ(log.messages().last(), QStringLiteral("节流窗口到期，补拉会话列表"));
}

TEST_F(SessionListLoadingTest, BacksOffAfter429AsTheReplySays) {
  struct Case {
    FakeReply reply;
    int waitSecs;
  };
  const QList<Case> cases = {
      {FakeReply::json(QJsonObject{{"detail", "请 120 秒后再试"}}, 429), 60},
      {FakeReply::json(QJsonObject{{"detail", "retry in 1s"}}, 429), 3},
      {FakeReply::json(QJsonObject{{"detail", "稍后再试"}}, 429), 10},
      {FakeReply::raw(429, "too many"), 10},
  };
  for (const Case& c : cases) {
    service = makeService(*client);
    clock.advanceMSecs(60'000);
    const qsizetype before = listRequests().size();
    fake.on("GET", QStringLiteral("/api/native/sessions"), c.reply);
    service->loadConversations();
    ASSERT_TRUE(waitForListRequests(before + 1));
    ASSERT_TRUE(waitUntil([&] { return !service->isLoading(); }));
    EXPECT_FALSE(service->loadFailed());

    const LogCapture log(QStringLiteral("Conversation"));
    clock.advanceMSecs(1000);
    service->fetchConversationsFromCloud();
    EXPECT_EQ(
        log.messages(),
        QStringList{QStringLiteral("会话列表刷新被节流，已排 %1.0s 后补拉").arg(c.waitSecs - 1)})
        << c.reply.body.constData();
    // The trailing request goes out once both the back-off and the throttle window are over.
    steps.advance(std::chrono::seconds(c.waitSecs + 5));
    ASSERT_TRUE(waitForListRequests(before + 2));
  }
}

TEST_F(SessionListLoadingTest, KeepsWhatOnlyThisClientKnows) {
  Conversation bound = record(QStringLiteral("bound"), "2024-01-03T00:00:00Z");
  bound.excelFilePath = QStringLiteral("/tmp/a.xlsx");
  service->saveCachedConversations({record(QStringLiteral("pending"), "2024-01-05T00:00:00Z"),
                                    bound, record(QStringLiteral("open"), "2024-01-02T00:00:00Z"),
                                    record(QStringLiteral("stale"), "2024-01-04T00:00:00Z"),
                                    record(QStringLiteral("listed"), "2024-01-01T00:00:00Z")});
  service->listCache().waitForWrites();
  service->pendingLocalSessionIds = {QStringLiteral("pending"), QStringLiteral("listed")};
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("open"));
  fake.on("GET", QStringLiteral("/api/native/sessions"),
          page({row(QStringLiteral("listed"), "2024-01-06T00:00:00Z"),
                row(QStringLiteral("fresh"), "2024-01-01T12:00:00Z")}));

  service->loadConversations();
  ASSERT_TRUE(waitUntil([&] { return ids().contains(QStringLiteral("fresh")); }));
  EXPECT_EQ(ids(), (QStringList{"listed", "pending", "bound", "open", "fresh"}));
  EXPECT_EQ(find(QStringLiteral("listed"))->title, QStringLiteral("标题 listed"));
  EXPECT_EQ(service->pendingLocalSessionIds, QSet<QString>{QStringLiteral("pending")});
}

TEST_F(SessionListLoadingTest, AFullPageMeansMoreMayFollow) {
  struct Case {
    int decodable;
    int withoutId;
    bool more;
  };
  for (const Case& c : {Case{30, 0, true}, Case{29, 1, false}}) {
    service = makeService(*client);
    clock.advanceMSecs(60'000);
    QList<QJsonObject> rows;
    for (int i = 0; i < c.decodable; ++i)
      rows.append(row(QStringLiteral("s-%1").arg(i), "2024-01-01T00:00:00Z"));
    for (int i = 0; i < c.withoutId; ++i) rows.append(QJsonObject{{"title", "x"}});
    fake.on("GET", QStringLiteral("/api/native/sessions"), page(rows));
    service->loadConversations();
    ASSERT_TRUE(waitUntil([&] { return ids().size() == c.decodable; }));
    EXPECT_EQ(service->hasMoreConversations(), c.more) << c.decodable;
  }
}

TEST_F(SessionListLoadingTest, FurtherPagesAddOnlyNewSessions) {
  QList<QJsonObject> first;
  for (int i = 0; i < 30; ++i)
    first.append(row(QStringLiteral("s-%1").arg(i), "2024-02-01T00:00:00Z"));
  fake.on("GET", QStringLiteral("/api/native/sessions?page=1"), page(first));
  fake.on("GET", QStringLiteral("/api/native/sessions?page=2"),
          page({row(QStringLiteral("s-1"), "2024-05-01T00:00:00Z"),
                row(QStringLiteral("older"), "2023-01-01T00:00:00Z")}));
  fake.on("GET", QStringLiteral("/api/native/sessions?page=3"), page({}));
  service->loadConversations();
  ASSERT_TRUE(waitUntil([&] { return ids().size() == 30; }));

  service->loadMoreConversations();
  EXPECT_TRUE(service->isLoadingMoreConversations());
  service->loadMoreConversations();  // one at a time
  ASSERT_TRUE(waitUntil([&] { return !service->isLoadingMoreConversations(); }));
  EXPECT_EQ(ids().size(), 31);
  EXPECT_EQ(ids().last(), QStringLiteral("older"));
  EXPECT_EQ(find(QStringLiteral("s-1"))->updatedAt.date().month(), 2);  // the listed one stays
  EXPECT_FALSE(service->hasMoreConversations());
  EXPECT_EQ(listRequests().size(), 2);
  EXPECT_EQ(listRequests().last().query.queryItemValue("page"), QStringLiteral("2"));
  EXPECT_EQ(cachedList().size(), 31);
}

TEST_F(SessionListLoadingTest, ACancelledRequestIsNoFailure) {
  struct Case {
    const char* name;
    std::function<void()> cancel;
    bool replaced;
    // A superseded request's successor is still loading; a reset clears the flag itself.
    bool loadingAfterCancel;
  };
  const QList<Case> cases = {
      {"superseded",
       [this] {
         clock.advanceMSecs(5000);
         service->fetchConversationsFromCloud();
       },
       true, true},
      {"tenant switch",
       [this] {
         config->setTenantCode(QStringLiteral("t-2"));
         service->handleTenantChanged();
       },
       true, false},
      {"sign-out", [this] { service->handleAuthRevoked(); }, false, false},
  };
  for (const Case& c : cases) {
    service = makeService(*client);
    service->listCache().remove(config->userUnionId());  // the list starts empty
    clock.advanceMSecs(60'000);
    const qsizetype before = listRequests().size();
    fake.on("GET", QStringLiteral("/api/native/sessions"),
            QList<FakeReply>{page({row(QStringLiteral("late"), "2024-01-01T00:00:00Z")})
                                 .withDelay(std::chrono::milliseconds(1500)),
                             page({row(QStringLiteral("b"), "2024-01-01T00:00:00Z")})
                                 .withDelay(std::chrono::milliseconds(300))});
    QSignalSpy failures(service.get(), &ConversationService::loadFailedChanged);
    service->loadConversations();
    ASSERT_TRUE(waitForListRequests(before + 1)) << c.name;
    EXPECT_TRUE(service->isLoading());

    c.cancel();
    drainMainQueue();
    EXPECT_EQ(failures.size(), 0) << c.name;
    EXPECT_EQ(service->isLoading(), c.loadingAfterCancel) << c.name;
    if (c.replaced) {
      ASSERT_TRUE(waitForListRequests(before + 2)) << c.name;
      ASSERT_TRUE(waitUntil([&] { return ids() == QStringList{"b"}; })) << c.name;
    } else {
      EXPECT_TRUE(ids().isEmpty());
    }
    EXPECT_FALSE(service->loadFailed()) << c.name;
    EXPECT_EQ(failures.size(), 0) << c.name;
    fake.on("GET", QStringLiteral("/api/native/sessions"), page({}));
  }
}

TEST_F(SessionListLoadingTest, UnsafeUnionIdsNameTheCacheByHash) {
  struct Case {
    const char* unionId;
    bool plain;
  };
  for (const Case& c : {Case{"user-1", true}, Case{"", true}, Case{"../../escape", false},
                        Case{".profile", false}, Case{"a/b", false}}) {
    config->setUserUnionId(QString::fromUtf8(c.unionId));
    const std::optional<QString> file = service->indexFileURL();
    ASSERT_TRUE(file) << c.unionId;
    const QString name = QFileInfo(*file).fileName();
    EXPECT_EQ(QFileInfo(*file).absolutePath(),
              QDir(supportFolder()).absoluteFilePath(QStringLiteral("conversations")));
    if (c.plain) {
      EXPECT_EQ(name, QString::fromUtf8(c.unionId) + QStringLiteral("_index.json"));
    } else {
      EXPECT_EQ(name.size(), 64 + QStringLiteral("_index.json").size()) << c.unionId;
    }
  }
  config->setUserUnionId(std::nullopt);
  EXPECT_FALSE(service->indexFileURL());
}

TEST_F(SessionListLoadingTest, TenantSwitchForgetsTheOldTenantsList) {
  fake.on("GET", QStringLiteral("/api/native/sessions"),
          page({row(QStringLiteral("a"), "2024-01-01T00:00:00Z")}));
  settings->setValue(QStringLiteral("Velto.webOriginURLs"), QStringLiteral("x"));
  service->loadConversations();
  ASSERT_TRUE(waitUntil([&] { return ids() == QStringList{"a"}; }));
  service->listCache().waitForWrites();
  ASSERT_TRUE(QFile::exists(*service->indexFileURL()));

  fake.on("GET", QStringLiteral("/api/native/sessions"),
          page({row(QStringLiteral("t2"), "2024-01-01T00:00:00Z")})
              .withDelay(std::chrono::milliseconds(300)));
  QStringList neighbours;
  FakeSessionNeighbours& hooks = FakeSessionNeighbours::of(*service);
  hooks.switchH5PanelBucket = [&](const QString& b) { neighbours << QStringLiteral("h5:") + b; };
  hooks.sidePanelTenantChanged = [&](const QString& b) {
    neighbours << QStringLiteral("side:") + b;
  };
  hooks.resetProjects = [&] { neighbours << QStringLiteral("projects"); };
  config->setTenantCode(QStringLiteral("t-2"));
  service->handleTenantChanged();
  EXPECT_EQ(neighbours, (QStringList{"h5:t-2", "side:t-2", "projects"}));
  EXPECT_EQ(ids(), QStringList{"a"});  // until the queued reset runs
  EXPECT_FALSE(QFile::exists(*service->indexFileURL()));
  EXPECT_FALSE(folders->lookup(QStringLiteral("a")));
  EXPECT_FALSE(settings->contains(QStringLiteral("Velto.webOriginURLs")));
  drainMainQueue();
  EXPECT_TRUE(ids().isEmpty());
  EXPECT_EQ(service->tenantGeneration(), 1);
  ASSERT_TRUE(waitForListRequests(2));  // not held back by the throttle
  ASSERT_TRUE(waitUntil([&] { return ids() == QStringList{"t2"}; }));
}

TEST_F(SessionListLoadingTest, SignOutForgetsTheUsersSessions) {
  fake.on("GET", QStringLiteral("/api/native/sessions"),
          page({row(QStringLiteral("a"), "2024-01-01T00:00:00Z", {{"container_id", "p-1"}})}));
  service->loadConversations();
  ASSERT_TRUE(waitUntil([&] { return ids() == QStringList{"a"}; }));
  folders->saveSessionList(service->conversations(), SessionFolderRegistry::ListKind::project,
                           QStringLiteral("p-1"));
  folders->waitForWrites();
  service->listCache().waitForWrites();
  const QString listFile =
      *folders->sessionListURL(SessionFolderRegistry::ListKind::project, QStringLiteral("p-1"));
  ASSERT_TRUE(QFile::exists(listFile) && QFile::exists(*service->indexFileURL()));
  ASSERT_TRUE(folders->lookup(QStringLiteral("a")));
  QStringList neighbours;
  FakeSessionNeighbours::of(*service).removeAllH5Panels = [&] {
    neighbours << QStringLiteral("h5");
  };
  FakeSessionNeighbours::of(*service).sidePanelSignedOut = [&] {
    neighbours << QStringLiteral("side");
  };

  service->handleAuthRevoked();
  EXPECT_TRUE(ids().isEmpty());
  EXPECT_FALSE(QFile::exists(*service->indexFileURL()));
  EXPECT_FALSE(QFile::exists(listFile));
  EXPECT_EQ(folders->count(), 0);
  EXPECT_EQ(neighbours, (QStringList{"h5", "side"}));
}

TEST_F(SessionListLoadingTest, UpsertLeavesOneEntryOnTop) {
  service->setConversations({record(QStringLiteral("x"), "2024-01-01T00:00:00Z"),
                             record(QStringLiteral("dup"), "2024-01-01T00:00:00Z"),
                             record(QStringLiteral("dup"), "2024-01-01T00:00:00Z")});
  Conversation fresh = record(QStringLiteral("dup"), "2024-01-01T00:00:00Z");
  fresh.title = QStringLiteral("新的");
  service->upsertAtTop(fresh);
  EXPECT_EQ(ids(), (QStringList{"dup", "x"}));
  EXPECT_EQ(service->conversations().first().title, QStringLiteral("新的"));
}

}  // namespace
