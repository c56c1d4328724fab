#include "chat/sessions/HistoryFetch.h"

#include "HistoryTestBed.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QThread>

#include <memory>

namespace {

const QString kFetchSession = QStringLiteral("sess-1234-abcd");
const QString kMessagesPath = QStringLiteral("/api/native/sessions/sess-1234-abcd/messages");

QJsonArray fetchRows() {
  return {QJsonObject{{"msg_id", "a1"},
                      {"role", "assistant"},
                      {"content", "好的"},
                      {"created_at", "2025-03-01T10:00:42Z"}},
          QJsonObject{{"msg_id", "u1"},
                      {"role", "user"},
                      {"content", "你好"},
                      {"created_at", "2025-03-01T10:00:00Z"}}};
}

// What one request delivered, in the order the parts ran.
struct FetchRecord {
  QStringList events;
  std::optional<HistoryPage> page;
  bool onMainThread = true;
};

class HistoryFetchTest : public HistoryTestBed {
 protected:
  void SetUp() override {
    HistoryTestBed::SetUp();
    fetcher = std::make_unique<HistoryFetch>(*client, session, clock, steps.scheduler(),
                                             std::chrono::milliseconds(300));
  }

  HistoryFetchDelivery recordInto(const std::shared_ptr<FetchRecord>& record) {
    const auto note = [record](const QString& event) {
      record->events << event;
      record->onMainThread = record->onMainThread && QThread::currentThread() == qApp->thread();
    };
    return {[record, note](const HistoryFetchRequest& request, const HistoryPage& page) {
              note(QStringLiteral("page %1").arg(request.page));
              record->page = page;
            },
            [note](const HistoryFetchRequest& request, const QString& reason) {
              note(QStringLiteral("failed %1 %2").arg(request.page).arg(reason));
            },
            [note](const HistoryFetchRequest& request) {
              note(QStringLiteral("left %1 %2").arg(request.sessionId).arg(request.page));
            }};
  }

  std::shared_ptr<FetchRecord> fetch(const HistoryFetchRequest& request) {
    auto record = std::make_shared<FetchRecord>();
    EXPECT_TRUE(fetcher->fetch(request, currentSessionId, recordInto(record)));
    return record;
  }

  static bool waitForEvents(const std::shared_ptr<FetchRecord>& record, qsizetype count = 1) {
    return waitUntil([record, count] { return record->events.size() >= count; });
  }

  std::unique_ptr<HistoryFetch> fetcher;
};

TEST_F(HistoryFetchTest, AsksForAPageWithTheCommonHeadersAndReadsItOffTheMainThread) {
  fake.on("GET", kMessagesPath, FakeReply::json(fetchRows()).withHeader("X-Total-Count", "+42"));
  const LogCapture log(QStringLiteral("MsgTrace"));
  const auto record = fetch({kFetchSession, 2, MessageFetchMode::loadMore});
  ASSERT_TRUE(waitForEvents(record));

  ASSERT_EQ(fake.requests().size(), 1);
  const RecordedRequest request = fake.requests().first();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.query.queryItemValue("size"), "30");
  EXPECT_EQ(request.query.queryItemValue("page"), "2");
  EXPECT_EQ(request.query.queryItemValue("order"), "desc");
  EXPECT_EQ(request.header("X-Client-Attach"), "1");
  expectCommonHeaders(request, "token-1", {});

  EXPECT_EQ(record->events, QStringList("page 2"));
  EXPECT_TRUE(record->onMainThread);
  ASSERT_TRUE(record->page);
  EXPECT_EQ(record->page->messages.size(), 2);
  EXPECT_EQ(record->page->messages[1].elapsedSeconds, 42.0);
  EXPECT_EQ(record->page->rowCount, 2);
  EXPECT_EQ(record->page->totalCount, 42);
  EXPECT_EQ(log.messages(),
            QStringList({"fetch→start sid=sess-123 page=2 loadMore=true curSid=sess-123",
                         "fetch→elapsed sid=sess-123 page=2 assistant=1 withElapsed=1 "
                         "withStepTiming=0 last=42"}));
}

TEST_F(HistoryFetchTest, ARepliesBodyDecidesBetweenPageAndFailure) {
  QByteArray html = "<html>" + QByteArray(499, 'x') + "</html>";
  const struct {
    const char* name;
    FakeReply reply;
    QString event;
  } cases[] = {
      {"an error object with 500", FakeReply::json(QJsonObject{{"error", "boom"}}, 500),
       "failed 1 http(500)"},
      {"an HTML page with 200", FakeReply::raw(200, html, "text/html"),
       "failed 1 unparsable(bytes=512)"},
      {"an empty array with 401", FakeReply::json(QJsonArray(), 401), "page 1"},
      {"an array holding a number", FakeReply::json(QJsonArray{QJsonObject(), 1}),
       "failed 1 unparsable(bytes=6)"},
      {"an empty body with 204", FakeReply::raw(204, {}), "failed 1 http(204)"},
      {"no reply in time", FakeReply::json(QJsonArray()).withDelay(std::chrono::seconds(3)),
       "failed 1 transport(QNetworkReply#5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.on("GET", kMessagesPath, c.reply);
    const LogCapture log(QStringLiteral("MsgTrace"));
    const auto record = fetch({kFetchSession, 1, MessageFetchMode::firstPage});
    ASSERT_TRUE(waitForEvents(record));
    EXPECT_EQ(record->events, QStringList(c.event));
    if (c.event.startsWith("failed")) {
      EXPECT_EQ(
          log.lines().last().message,
          "fetch→failed sid=sess-123 page=1 mode=firstPage reason=" + c.event.section(' ', 2));
      EXPECT_EQ(log.lines().last().level, "warn");
    }
  }
}

TEST_F(HistoryFetchTest, TheTotalCountIsASignedDecimalOrZero) {
  const struct {
    QByteArray header;
    qint64 total;
  } cases[] = {{"", 0}, {"abc", 0}, {"+42", 42}, {"-3", -3}, {"17", 17}, {" 7", 0}, {"4.5", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(HistoryFetch::totalCount(c.header), c.total) << c.header.constData();
}

TEST_F(HistoryFetchTest, TheSessionIdIsOnePathSegment) {
  fake.on("GET", "/api/native/sessions/*", FakeReply::json(QJsonArray()));
  const auto record = fetch({"a/../b?page=9#x", 1, MessageFetchMode::firstPage});
  ASSERT_TRUE(waitForEvents(record));
  ASSERT_EQ(fake.requests().size(), 1);
  EXPECT_EQ(fake.requests().first().path, "/api/native/sessions/a/../b?page=9#x/messages");
  EXPECT_EQ(fake.requests().first().query.queryItemValue("page"), "1");

  for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
    auto refused = std::make_shared<FetchRecord>();
    EXPECT_FALSE(fetcher->fetch({id, 1, MessageFetchMode::firstPage}, currentSessionId,
                                recordInto(refused)));
  }
  drainMainQueue();
  EXPECT_EQ(fake.requests().size(), 1);
}

TEST_F(HistoryFetchTest, RepliesOfALeftSessionOrAReplacedRequestAreDropped) {
  fake.on("GET", kMessagesPath,
          QList<FakeReply>{FakeReply::json(fetchRows()).withDelay(std::chrono::milliseconds(150)),
                           FakeReply::json(fetchRows())});
  fake.on("GET", "/api/native/sessions/other-session/messages", FakeReply::json(QJsonArray()));

  // A newer first page of the same session replaces the slower one: only it is delivered.
  const auto slow = fetch({kFetchSession, 1, MessageFetchMode::firstPage});
  ASSERT_TRUE(fake.waitForRequests(1));
  const auto fast = fetch({kFetchSession, 1, MessageFetchMode::firstPage});
  ASSERT_TRUE(waitForEvents(fast));
  // A marker answered well after the slow reply: by then that one has come and gone.
  fake.on("GET", "/api/native/sessions/sess-1234-abcd/messages?page=5",
          FakeReply::json(QJsonArray()).withDelay(std::chrono::milliseconds(250)));
  const auto marker = fetch({kFetchSession, 5, MessageFetchMode::loadMore});
  ASSERT_TRUE(waitForEvents(marker));
  EXPECT_TRUE(slow->events.isEmpty());
  EXPECT_EQ(fast->events, QStringList("page 1"));

  // An older page still loading when another session is opened is told that it was left.
  fake.on("GET", kMessagesPath,
          FakeReply::json(fetchRows()).withDelay(std::chrono::milliseconds(150)));
  const auto older = fetch({kFetchSession, 2, MessageFetchMode::loadMore});
  const auto other = fetch({"other-session", 1, MessageFetchMode::firstPage});
  ASSERT_TRUE(waitForEvents(older));
  ASSERT_TRUE(waitForEvents(other));
  EXPECT_EQ(older->events, QStringList("left sess-1234-abcd 2"));
  EXPECT_EQ(other->events, QStringList("page 1"));

  // A change of identity drops every reply on its way.
  fake.on("GET", "/api/native/sessions/other-session/messages",
          FakeReply::json(QJsonArray()).withDelay(std::chrono::milliseconds(100)));
  const auto pending = fetch({"other-session", 1, MessageFetchMode::appendTail});
  fetcher->dropPendingReplies();
  ASSERT_TRUE(waitForEvents(pending));
  EXPECT_EQ(pending->events, QStringList("left other-session 1"));
}

TEST_F(HistoryFetchTest, TailRefreshesOfASessionAreThrottled) {
  fake.on("GET", kMessagesPath, FakeReply::json(QJsonArray()));
  const LogCapture log(QStringLiteral("MsgTrace"));
  const auto refresh = [this] {
    auto record = std::make_shared<FetchRecord>();
    return fetcher->refreshTail(kFetchSession, currentSessionId, recordInto(record));
  };
  EXPECT_TRUE(refresh());
  clock.advanceMSecs(1000);
  EXPECT_FALSE(refresh());
  clock.advanceMSecs(1000);
  EXPECT_TRUE(refresh());
  ASSERT_TRUE(fake.waitForRequests(2));

  auto record = std::make_shared<FetchRecord>();
  EXPECT_FALSE(fetcher->refreshTail("another-session", currentSessionId, recordInto(record)));
  EXPECT_FALSE(fetcher->refreshTail(QString(), currentSessionId, recordInto(record)));
  EXPECT_FALSE(fetcher->refreshTail(kFetchSession, std::nullopt, recordInto(record)));
  drainMainQueue();
  EXPECT_EQ(fake.requests().size(), 2);
  EXPECT_EQ(log.messages().filter("tail→").join('\n'), "tail→throttled sid=sess-123");
  EXPECT_EQ(log.messages().filter("fetch→start").size(), 2);
}

TEST_F(HistoryFetchTest, ALandedReloadIsRetriedFourTimesThreeSecondsApart) {
  const LogCapture log(QStringLiteral("MsgTrace"));
  auto attempts = std::make_shared<QList<std::pair<int, qint64>>>();
  // Each reload fails again at once, as the failure callback of a failing fetch would.
  std::function<void(int)> reload = [this, attempts, &reload](int attempt) {
    attempts->append({attempt, clock.nowMSecsSinceEpoch()});
    fetcher->retryLandedReload(kFetchSession, attempt, "http(502)", reload);
  };
  const qint64 start = clock.nowMSecsSinceEpoch();
  fetcher->retryLandedReload(kFetchSession, 1, "http(502)", reload);
  steps.advance(std::chrono::seconds(20));

  ASSERT_EQ(attempts->size(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(attempts->at(i).first, i + 2);
    EXPECT_EQ(attempts->at(i).second - start, 3000 * (i + 1));
  }
  EXPECT_EQ(log.messages(),
            QStringList({"fetch→landed-reload-retry sid=sess-123 attempt=1 reason=http(502)",
                         "fetch→landed-reload-retry sid=sess-123 attempt=2 reason=http(502)",
                         "fetch→landed-reload-retry sid=sess-123 attempt=3 reason=http(502)",
                         "fetch→landed-reload-retry sid=sess-123 attempt=4 reason=http(502)",
                         "fetch→landed-reload-gave-up sid=sess-123 attempts=5 reason=http(502)"}));
  for (const LogCapture::Line& line : log.lines()) EXPECT_EQ(line.level, "warn");
}

TEST_F(HistoryFetchTest, ARetryDueAfterTheFetcherIsGoneDoesNothing) {
  auto attempts = std::make_shared<int>(0);
  fetcher->retryLandedReload(kFetchSession, 1, "http(500)", [attempts](int) { ++*attempts; });
  fetcher.reset();
  steps.advance(std::chrono::seconds(5));
  EXPECT_EQ(*attempts, 0);
}

}  // namespace
