// The task-board service against the fake service over loopback: the board load and its
// failures, replies of an earlier owner or an older load dropped, and what pushes do: the
// debounced reload, the page payload, one notification per notice, complete and arrival events.
#include "PelkoBoardJson.h"
#include "features/taskboard/PelkoTasksService.h"
#include "support/ClientRig.h"
#include "support/DelayedSteps.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

const QString kTasks = QStringLiteral("/client/tasks");

PelkoPush push(const char* event, const char* source, std::optional<QString> taskId,
               std::optional<QString> title = std::nullopt, bool notice = false) {
  PelkoPush p;
  if (event) p.event = QString::fromUtf8(event);
  if (source) p.source = QString::fromUtf8(source);
  p.taskId = std::move(taskId);
  p.title = std::move(title);
  if (notice) {
    p.noticeTitle = QStringLiteral("Pelko 完成了一项任务");
    p.noticeBody = QStringLiteral("周报已经整理好，请查看");
  }
  return p;
}

class PelkoTasksServiceTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    endpoint = std::make_unique<MovableEndpoint>(*client);
    service = std::make_unique<PelkoTasksService>(*endpoint, session, *config, steps.scheduler());
  }

  qsizetype boardRequests() const {
    qsizetype count = 0;
    for (const RecordedRequest& request : fake.requests())
      if (request.method == "GET" && request.path == kTasks) ++count;
    return count;
  }
  void loadAndWait() {
    const int version = service->boardVersion();
    const std::optional<QString> before = service->errorText();
    service->loadBoard();
    ASSERT_TRUE(waitUntil([&] { return !service->isLoading(); }));
    (void)version;
    (void)before;
  }
  // Lets replies already on their way land.
  static void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }

  DelayedSteps steps{clock};
  QNetworkAccessManager session;
  std::unique_ptr<MovableEndpoint> endpoint;
  std::unique_ptr<PelkoTasksService> service;
};

TEST_F(PelkoTasksServiceTest, ALoadPublishesTheBoardAndEveryFailureKeepsIt) {
  PelkoBoardJson board;
  board.today = {pelkoCardJson("d1", "晨会纪要"), pelkoCardJson("d2", "合同审阅"),
                 pelkoCardJson("d3", "报销单")};
  board.earlier = {pelkoCardJson("e1", "上周复盘"), pelkoCardJson("e2", "客户回访")};
  fake.on("GET", kTasks, FakeReply::json(board.envelope()));
  loadAndWait();
  ASSERT_TRUE(service->board());
  EXPECT_EQ(service->board()->columns.done.today.size(), 3);
  EXPECT_EQ(service->doneNextOffset(), 5);
  EXPECT_FALSE(service->doneHasMore());
  EXPECT_EQ(service->boardVersion(), 1);
  EXPECT_EQ(service->errorText(), std::nullopt);
  const RecordedRequest request = fake.requests().constLast();
  expectCommonHeaders(request, QString(), QStringLiteral("tenant-1"));

  struct Case {
    const char* name;
    FakeReply reply;
    QString error;
  };
  const QList<Case> failures = {
      {"an error page", FakeReply::raw(502, "<html>bad gateway</html>"), "解析失败"},
      {"code 7 without msg", FakeReply::json(QJsonObject{{"code", 7}}), "加载失败"},
      {"code 0 without data", FakeReply::json(QJsonObject{{"code", 0}, {"msg", "看板维护中"}}),
       "看板维护中"},
      {"an empty body", FakeReply::raw(200, QByteArray()), "空响应"},
  };
  LogCapture log(QStringLiteral("PelkoTasks"));
  for (const Case& c : failures) {
    fake.on("GET", kTasks, c.reply);
    loadAndWait();
    EXPECT_EQ(service->errorText(), c.error) << c.name;
    EXPECT_EQ(service->board()->columns.done.today.size(), 3) << c.name;
    EXPECT_EQ(service->boardVersion(), 1) << c.name;
  }
  EXPECT_TRUE(log.messages().filter(QStringLiteral("decode 失败: $")).size() == 1)
      << log.messages().join('\n').toStdString();

  // A failed HTTP status whose body is a sound board is still a board.
  board.doneExtra = QJsonObject{{"hasMore", true}, {"nextOffset", 40}};
  fake.on("GET", kTasks, FakeReply::json(board.envelope(), 500));
  loadAndWait();
  EXPECT_EQ(service->boardVersion(), 2);
  EXPECT_EQ(service->doneNextOffset(), 40);
  EXPECT_TRUE(service->doneHasMore());

  endpoint->base = QStringLiteral("not a url");
  const qsizetype sent = boardRequests();
  service->loadBoard();
  ASSERT_TRUE(waitUntil([&] { return service->errorText() == QStringLiteral("无效的服务地址"); }));
  EXPECT_FALSE(service->isLoading());
  EXPECT_EQ(boardRequests(), sent);
}

TEST_F(PelkoTasksServiceTest, RepliesOfAnEarlierOwnerOrAnOlderLoadChangeNothing) {
  LogCapture log(QStringLiteral("PelkoTasks"));
  PelkoBoardJson previous;
  previous.todo = {pelkoCardJson("t1", "上一个账号的卡")};
  fake.on("GET", kTasks, FakeReply::json(previous.envelope()).withDelay(300ms));
  service->loadBoard();
  config->setTenantCode(QStringLiteral("tenant-2"));
  service->reset();
  ASSERT_TRUE(
      waitUntil([&] { return log.messages().join('\n').contains("丢弃过期的任务台回复"); }));
  EXPECT_EQ(service->board(), std::nullopt);
  EXPECT_EQ(service->boardVersion(), 1);  // the reset only

  // A sign-out without the reset reaching the service yet: the owner alone drops the reply.
  fake.on("GET", kTasks, FakeReply::json(previous.envelope()).withDelay(200ms));
  service->loadBoard();
  config->setUserUnionId(QStringLiteral("union-2"));
  ASSERT_TRUE(waitUntil([&] { return log.messages().filter("丢弃过期的任务台回复").size() == 2; }));
  EXPECT_EQ(service->board(), std::nullopt);

  // Two loads in flight: the newer board stays even when the older reply lands last.
  PelkoBoardJson older;
  older.todo = {pelkoCardJson("t-old", "旧看板")};
  PelkoBoardJson newer;
  newer.todo = {pelkoCardJson("t-new", "新看板")};
  fake.on("GET", kTasks,
          QList<FakeReply>{FakeReply::json(older.envelope()).withDelay(400ms),
                           FakeReply::json(newer.envelope())});
  // The older load reaches the service first, so that it is the one answered late.
  const qsizetype asked = fake.requests().size();
  service->loadBoard();
  ASSERT_TRUE(fake.waitForRequests(asked + 1));
  service->loadBoard();
  ASSERT_TRUE(waitUntil([&] { return log.messages().filter("丢弃过期的任务台回复").size() == 3; }));
  ASSERT_TRUE(service->board());
  EXPECT_EQ(service->board()->columns.todo[0].taskId, "t-new");

  // Two loads in flight, the older answered first: its board shows, but the service is still
  // loading until the newer one lands (a wait for the load's end must not stop at the older).
  fake.on("GET", kTasks,
          QList<FakeReply>{FakeReply::json(older.envelope()).withDelay(300ms),
                           FakeReply::json(newer.envelope()).withDelay(900ms)});
  QObject watch;
  QList<bool> loadingAtEachBoard;
  QObject::connect(service.get(), &PelkoTasksService::boardVersionChanged, &watch,
                   [&] { loadingAtEachBoard.append(service->isLoading()); });
  const qsizetype sent = fake.requests().size();
  service->loadBoard();
  ASSERT_TRUE(fake.waitForRequests(sent + 1));
  service->loadBoard();
  ASSERT_TRUE(waitUntil([&] { return loadingAtEachBoard.size() == 2; }));
  EXPECT_EQ(loadingAtEachBoard, (QList<bool>{true, false}));
  EXPECT_EQ(service->board()->columns.todo[0].taskId, "t-new");
}

TEST_F(PelkoTasksServiceTest, ABurstOfPushesEndsInOneLoadAfterItsLastPush) {
  fake.on("GET", kTasks, FakeReply::json(PelkoBoardJson{}.envelope()));
  for (int i = 0; i < 10; ++i) {
    service->handleRealtimePush(push("updated", "chat", QStringLiteral("t%1").arg(i)));
    steps.advance(100ms);
  }
  EXPECT_EQ(service->grabToken(), 10);
  steps.advance(499ms);  // 0.599 s after the tenth
  settle();
  EXPECT_EQ(boardRequests(), 0);
  steps.advance(1ms);
  ASSERT_TRUE(waitUntil([&] { return boardRequests() == 1; }));
  steps.advance(5s);
  settle();
  EXPECT_EQ(boardRequests(), 1);

  // A reset between a push and its reload cancels the reload.
  service->handleRealtimePush(push("updated", "chat", std::nullopt));
  service->reset();
  steps.advance(1s);
  settle();
  EXPECT_EQ(boardRequests(), 1);
  EXPECT_EQ(service->grabToken(), 11);
}

TEST_F(PelkoTasksServiceTest, ThePageHearsEveryPushAndEachNoticeIsPostedOnce) {
  QSignalSpy page(service.get(), &PelkoTasksService::tasksChanged);
  QSignalSpy badge(service.get(), &PelkoTasksService::badgeRefreshWanted);
  QSignalSpy notices(service.get(), &PelkoTasksService::noticeToPost);

  PelkoPush blanks = push(" ", "timer", QStringLiteral("t1"), QStringLiteral("  \n"));
  service->handleRealtimePush(blanks);
  service->handleRealtimePush(PelkoPush{});
  ASSERT_EQ(page.size(), 2);
  EXPECT_EQ(page[0][0].toJsonObject(), (QJsonObject{{"source", "timer"}, {"taskId", "t1"}}));
  EXPECT_EQ(page[1][0].toJsonObject(), QJsonObject{});
  EXPECT_EQ(badge.size(), 2);

  struct Case {
    const char* name;
    PelkoPush push;
    int posted;  // notifications in all so far
  };
  const QList<Case> cases = {
      {"first notice", push("done", "chat", QStringLiteral("a"), {}, true), 1},
      {"the same again", push("done", "chat", QStringLiteral("a"), {}, true), 1},
      {"another event", push("failed", "chat", QStringLiteral("a"), {}, true), 2},
      {"no task id", push("done", "chat", std::nullopt, {}, true), 3},
      {"no task id again", push("done", "chat", std::nullopt, {}, true), 4},
      {"no notice", push("done", "chat", QStringLiteral("b")), 4},
  };
  for (const Case& c : cases) {
    service->handleRealtimePush(c.push);
    EXPECT_EQ(notices.size(), c.posted) << c.name;
  }
  EXPECT_EQ(notices[0][0].toString(), "Pelko 完成了一项任务");
  EXPECT_EQ(notices[0][3].value<std::optional<QString>>(), QStringLiteral("a"));

  // The memory holds 500 keys: after 500 more the first is forgotten and shown again.
  for (int i = 0; i < 500; ++i)
    service->handleRealtimePush(push("done", "chat", QStringLiteral("k%1").arg(i), {}, true));
  const qsizetype before = notices.size();
  service->handleRealtimePush(push("done", "chat", QStringLiteral("a"), {}, true));
  EXPECT_EQ(notices.size(), before + 1);
}

TEST_F(PelkoTasksServiceTest, FinishingPushesIssueCompleteEventsThatMarkArrivingCards) {
  LogCapture log(QStringLiteral("PelkoTasks"));
  PelkoBoardJson first;
  first.today = {pelkoCardJson("old", "周报", "timer")};
  fake.on("GET", kTasks, FakeReply::json(first.envelope()));
  loadAndWait();

  struct Case {
    const char* name;
    PelkoPush push;
    int events;  // complete events in all so far
    const char* logged;
  };
  const QList<Case> cases = {
      {"approval done", push("done", "approval", QStringLiteral("T"), QStringLiteral("报销审批")),
       1, nullptr},
      {"claimed already", push("failed", "creation", QStringLiteral("T")), 1,
       "complete 事件已认领过，忽略重复推送 taskId=T"},
      {"already in the done column", push("done", "creation", QStringLiteral("old")), 1,
       "卡已在搞定了列，忽略重复 done 推送 taskId=old"},
      {"timer failure without id", push("failed", "timer", std::nullopt), 2, nullptr},
      {"timer done", push("done", "timer", QStringLiteral("R"), QStringLiteral("日报")), 3,
       nullptr},
      {"the same within 8 s", push("done", "timer", QStringLiteral("R"), QStringLiteral("日报")), 3,
       nullptr},
      {"an event of another kind", push("updated", "timer", QStringLiteral("Q")), 3, nullptr},
      {"a source of another kind", push("done", "chat", QStringLiteral("Q")), 3, nullptr},
  };
  for (const Case& c : cases) {
    service->handleRealtimePush(c.push);
    EXPECT_EQ(service->completeEvents().size(), c.events) << c.name;
    if (c.logged) EXPECT_TRUE(log.messages().contains(QString::fromUtf8(c.logged))) << c.name;
  }
  const QList<PelkoCompleteEvent> events = service->completeEvents();
  EXPECT_EQ(events[0].optimisticId, "T");
  EXPECT_EQ(events[1].optimisticId, QStringLiteral("auto:timer:%1").arg(events[1].id));
  EXPECT_EQ(events[1].card.status, "done");
  EXPECT_EQ(events[1].card.column, "done");
  EXPECT_EQ(events[1].card.title, "");

  steps.advance(9s);
  service->handleRealtimePush(push("done", "timer", QStringLiteral("R"), QStringLiteral("日报")));
  EXPECT_EQ(service->completeEvents().size(), 4);

  // A load that brings the finished cards marks the new ones, never one done before.
  PelkoBoardJson second;
  second.today = {pelkoCardJson("old", "周报", "timer"), pelkoCardJson("r-1", "日报", "timer"),
                  pelkoCardJson("x-1", "报销审批", "approval")};
  fake.on("GET", kTasks, FakeReply::json(second.envelope()));
  loadAndWait();
  EXPECT_EQ(service->arrivingTaskIds(), (QSet<QString>{"r-1", "x-1"}));
  steps.advance(5s);
  EXPECT_TRUE(service->arrivingTaskIds().isEmpty());
  steps.advance(30s);
  EXPECT_TRUE(service->completeEvents().isEmpty());

  const int grabs = service->grabToken();
  service->reset();
  EXPECT_EQ(service->grabToken(), grabs);
  EXPECT_EQ(service->board(), std::nullopt);
  EXPECT_EQ(service->lastGrabSource(), std::nullopt);
}

}  // namespace
