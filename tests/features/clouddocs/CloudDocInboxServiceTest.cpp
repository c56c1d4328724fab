// The document inbox against the fake service: the two lists with their counts and failures,
// replies overtaken by a newer reload, a tenant switch or another account, pushed mentions with
// one notification each, the refresh on activation and the tenant reset.
#include "SignedInRig.h"
#include "features/clouddocs/CloudDocInboxService.h"
#include "support/ClientRig.h"
#include "support/FinishedReplies.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QString kMentions = QStringLiteral("/client/docs/mentions");
const QString kShared = QStringLiteral("/client/docs/shared");

QJsonObject mentionItem(const QString& id, const QJsonObject& extra = {}) {
  QJsonObject item{{"mentionId", id},       {"docId", "doc-" + id},   {"source", "comment"},
                   {"threadId", "t-" + id}, {"docTitle", "季度复盘"}, {"tenantCode", "tenant-a"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) item.insert(it.key(), it.value());
  return item;
}

FakeReply page(const QJsonArray& list, const QJsonObject& extra = {}) {
  QJsonObject data{{"list", list}, {"total", list.size()}, {"unread", 3}, {"hasMore", true}};
  for (auto it = extra.begin(); it != extra.end(); ++it) data.insert(it.key(), it.value());
  return FakeReply::json(QJsonObject{{"code", 7}, {"data", data}});
}

QJsonObject frame(const QString& id, const QString& tenant, bool withNotice = true) {
  QJsonObject f{{"type", "mention"}, {"mentionId", id},      {"docId", "doc-" + id},
                {"source", "body"},  {"blockId", "b-" + id}, {"tenantCode", tenant},
                {"unread", 9}};
  if (withNotice)
    f.insert("notice",
             QJsonObject{{"title", "王磊在《季度复盘》里提到了你"}, {"body", "请看第三节"}});
  return f;
}

class CloudDocInboxServiceTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    signInRig(*this);
    inbox = std::make_unique<CloudDocInboxService>(*client, network, *config);
    fake.on("GET", kMentions, page({mentionItem("m1"), mentionItem("m2")}));
    fake.on("GET", kShared,
            FakeReply::json(QJsonObject{
                {"data",
                 QJsonObject{{"list", QJsonArray{QJsonObject{{"docId", "s1"}, {"read", false}}}},
                             {"total", 1},
                             {"unread", 2}}}}));
  }
  void loadBoth() {
    inbox->loadBoth();
    ASSERT_TRUE(waitUntil([&] { return !inbox->mentionsLoading() && !inbox->sharedLoading(); }));
  }
  QList<RecordedRequest> sentTo(const QString& path) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& r : fake.requests())
      if (r.path == path) found << r;
    return found;
  }

  QNetworkAccessManager network;
  std::unique_ptr<CloudDocInboxService> inbox;
};

TEST_F(CloudDocInboxServiceTest, BothListsLoadWithTheirCountsAndTheBadgeAddsThem) {
  EXPECT_EQ(inbox->totalUnread(), std::nullopt);
  loadBoth();
  ASSERT_EQ(inbox->mentions().size(), 2);
  EXPECT_EQ(inbox->mentions().at(0).mentionId, "m1");
  EXPECT_EQ(inbox->unread(), 3);
  EXPECT_EQ(inbox->sharedUnread(), 2);
  EXPECT_EQ(inbox->totalUnread(), 5);
  EXPECT_TRUE(inbox->mentionsHasMore());
  EXPECT_FALSE(inbox->sharedHasMore());
  EXPECT_EQ(inbox->mentionsLoadedCount(), 1);
  const RecordedRequest request = sentTo(kMentions).constLast();
  EXPECT_EQ(request.target, "/client/docs/mentions?current=1&size=50");
  expectCommonHeaders(request, "tok-1", "tenant-a");

  // Only a new value of the filter reloads.
  inbox->setUnreadOnly(true);
  inbox->setUnreadOnly(true);
  ASSERT_TRUE(waitUntil([&] { return sentTo(kMentions).size() == 2; }));
  EXPECT_EQ(sentTo(kMentions).constLast().target,
            "/client/docs/mentions?current=1&size=50&unreadOnly=true");
  ASSERT_TRUE(waitUntil([&] { return !inbox->mentionsLoading(); }));
  EXPECT_EQ(sentTo(kMentions).size(), 2);
}

TEST_F(CloudDocInboxServiceTest, FailuresPublishTheirTextAndKeepTheList) {
  loadBoth();
  const struct {
    const char* what;
    FakeReply reply;
    QString error;
  } cases[] = {
      {"no list", FakeReply::json(QJsonObject{{"data", QJsonObject{{"total", 1}}}}),
       "返回体不是预期结构"},
      {"a list of numbers",
       FakeReply::json(QJsonObject{{"data", QJsonObject{{"list", QJsonArray{1}}}}}),
       "返回体不是预期结构"},
      {"detail", FakeReply::json(QJsonObject{{"detail", "租户未开通云文档"}, {"msg", "x"}}, 500),
       "租户未开通云文档"},
      {"an HTML 404", FakeReply::raw(404, "<html>nope</html>", "text/html"),
       "加载失败（HTTP 404）"},
      // Cut off at the cap rather than read whole.
      {"a list past 8 MiB",
       FakeReply::raw(200, "{\"data\":{\"list\":[" + QByteArray(9 << 20, ' ') + "]}}"),
       "响应超过 8388608 字节上限"},
  };
  LogCapture log(QStringLiteral("CloudDocInbox"));
  for (const auto& c : cases) {
    fake.on("GET", kMentions, c.reply);
    inbox->reloadMentions();
    EXPECT_EQ(inbox->mentionsError(), std::nullopt) << "a reload clears the last error";
    ASSERT_TRUE(waitUntil([&] { return !inbox->mentionsLoading(); }));
    EXPECT_EQ(inbox->mentionsError(), c.error) << c.what;
    EXPECT_EQ(inbox->mentions().size(), 2) << c.what;
    EXPECT_EQ(inbox->unread(), 3) << c.what;
  }
  EXPECT_TRUE(log.messages().contains("提及列表加载失败：加载失败（HTTP 404）"));

  // An unreadable item is skipped and counted; a page without unread keeps the count.
  fake.on("GET", kMentions,
          FakeReply::json(QJsonObject{
              {"data", QJsonObject{{"list", QJsonArray{mentionItem("m3"),
                                                       QJsonObject{{"mentionId", "m4"}}}}}}}));
  inbox->reloadMentions();
  ASSERT_TRUE(waitUntil([&] { return !inbox->mentionsLoading(); }));
  EXPECT_EQ(inbox->mentions().size(), 1);
  EXPECT_EQ(inbox->unread(), 3);
  EXPECT_FALSE(inbox->mentionsHasMore());
  EXPECT_TRUE(log.messages().contains("有 1 条提及解析失败"));
}

TEST_F(CloudDocInboxServiceTest, RepliesOfAnEarlierRequestTenantOrAccountAreDropped) {
  FakeReply slow = page({mentionItem("old")});
  slow.delay = 300ms;
  fake.on("GET", kMentions, QList<FakeReply>{slow, page({mentionItem("new")})});
  FinishedReplies replies(network);
  inbox->reloadMentions();
  ASSERT_TRUE(waitUntil([&] { return sentTo(kMentions).size() == 1; }));
  inbox->reloadMentions();
  ASSERT_TRUE(
      waitUntil([&] { return sentTo(kMentions).size() == 2 && !inbox->mentionsLoading(); }));
  ASSERT_TRUE(replies.waitFor(2));  // the first, slower reply arrives last
  ASSERT_EQ(inbox->mentions().size(), 1);
  EXPECT_EQ(inbox->mentions().at(0).mentionId, "new");

  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"a tenant reset", [&] { inbox->resetForTenantSwitch(); }},
      {"another user", [&] { config->setUserUnionId(QStringLiteral("union-2")); }},
  };
  for (const auto& c : changes) {
    FakeReply failing = FakeReply::raw(500, "");
    failing.delay = 200ms;
    fake.on("GET", kMentions, failing);
    const qsizetype before = sentTo(kMentions).size();
    inbox->reloadMentions();
    ASSERT_TRUE(waitUntil([&] { return sentTo(kMentions).size() == before + 1; }));
    c.change();
    const QList<DocMention> shown = inbox->mentions();
    ASSERT_FALSE(waitUntil([&] { return inbox->mentionsError().has_value(); }, 600ms)) << c.what;
    EXPECT_EQ(inbox->mentions(), shown) << c.what;
  }
}

TEST_F(CloudDocInboxServiceTest, PushedMentionsJoinTheListAndNotifyOncePerMention) {
  QSignalSpy notices(inbox.get(), &CloudDocInboxService::mentionNotice);
  QSignalSpy pages(inbox.get(), &CloudDocInboxService::libraryPageNotice);
  LogCapture log(QStringLiteral("CloudDocInbox"));

  // Before the first load the count follows but the list stays empty.
  inbox->handleMentionFrame(frame("p0", "tenant-a"));
  EXPECT_TRUE(inbox->mentions().isEmpty());
  EXPECT_EQ(inbox->unread(), 9);
  EXPECT_EQ(pages.size(), 1);

  loadBoth();
  inbox->handleMentionFrame(frame("p1", "tenant-a"));
  inbox->handleMentionFrame(frame("p1", "tenant-a"));
  EXPECT_EQ(inbox->mentions().at(0).mentionId, "p1");
  EXPECT_EQ(inbox->mentions().size(), 3);
  EXPECT_EQ(inbox->mentionsTotal(), 3);
  ASSERT_EQ(notices.size(), 2);
  const auto notice = notices.at(1).at(0).value<DocMentionNotice>();
  EXPECT_EQ(notice.mentionId, "p1");
  EXPECT_EQ(notice.title, "王磊在《季度复盘》里提到了你");
  EXPECT_EQ(notice.anchor, (CloudDocAnchor{CloudDocAnchor::Kind::block, "b-p1"}));

  // Another tenant's mention changes nothing here but still notifies; a mention without a
  // notice notifies neither now nor when it comes again with one.
  inbox->handleMentionFrame(frame("x1", "tenant-b"));
  EXPECT_EQ(inbox->mentions().size(), 3);
  EXPECT_EQ(inbox->unread(), 9);
  EXPECT_EQ(notices.size(), 3);
  inbox->handleMentionFrame(frame("q1", "tenant-a", false));
  inbox->handleMentionFrame(frame("q1", "tenant-a", true));
  EXPECT_EQ(notices.size(), 3);
  inbox->handleMentionFrame(QJsonObject{{"type", "mention"}, {"mentionId", 5}});
  EXPECT_TRUE(log.messages().contains("mention 帧形状不对，忽略"));

  // The memory keeps the last 500 ids; a tenant switch forgets them all.
  for (int i = 0; i < 500; ++i) inbox->handleMentionFrame(frame(QString::number(i), "tenant-b"));
  const qsizetype afterMany = notices.size();
  inbox->handleMentionFrame(frame("p1", "tenant-a"));
  EXPECT_EQ(notices.size(), afterMany + 1);
  inbox->resetForTenantSwitch();
  inbox->handleMentionFrame(frame("499", "tenant-b"));
  EXPECT_EQ(notices.size(), afterMany + 2);
}

TEST_F(CloudDocInboxServiceTest, ActivationsRefreshOnceLoadedAndTheResetForgetsTheTenant) {
  QSignalSpy pages(inbox.get(), &CloudDocInboxService::libraryPageNotice);
  const QDateTime start = QDateTime::currentDateTimeUtc();
  inbox->handleActivation(start);
  EXPECT_EQ(pages.size(), 0) << "the launch's activation";
  inbox->handleActivation(start.addSecs(5));
  EXPECT_EQ(pages.size(), 1);
  EXPECT_TRUE(fake.requests().isEmpty()) << "not loaded yet: only the page hears";

  loadBoth();
  const qsizetype loads = sentTo(kMentions).size();
  inbox->handleActivation(start.addSecs(6));
  EXPECT_EQ(sentTo(kMentions).size(), loads) << "within 2 seconds";
  inbox->handleActivation(start.addSecs(8));
  ASSERT_TRUE(waitUntil(
      [&] { return sentTo(kMentions).size() == loads + 1 && sentTo(kShared).size() == 2; }));
  EXPECT_EQ(pages.last().at(0).toString(), "resume");

  ASSERT_TRUE(waitUntil([&] { return !inbox->mentionsLoading(); }));
  inbox->resetForTenantSwitch();
  EXPECT_TRUE(inbox->mentions().isEmpty());
  EXPECT_TRUE(inbox->sharedDocs().isEmpty());
  EXPECT_EQ(inbox->totalUnread(), std::nullopt);
  EXPECT_FALSE(inbox->loadedOnce());
}

}  // namespace
