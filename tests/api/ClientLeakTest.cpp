// The client keeps nothing of a request once it completed: after a batch of requests against the
// fake service (answered, refused, malformed, cut off mid-reply) the process holds no more open
// descriptors than before, once the idle connections have closed, and no reply object lives on.
#include "ClientTestBed.h"

#include "support/FakeReply.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace std::chrono_literals;

namespace {

class ClientLeak : public ClientTestBed {};

qsizetype openDescriptors() {
  return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
}

qsizetype liveReplies(const ServerlessAPIClient& client) {
  return client.session().findChildren<QNetworkReply*>().size() +
         client.postSession().findChildren<QNetworkReply*>().size();
}

TEST_F(ClientLeak, ABatchOfRequestsLeavesNoDescriptorAndNoReplyBehind) {
  signIn(QStringLiteral("tok-1"), QStringLiteral("union-1"), QStringLiteral("acme"));
  fake.onAction(QStringLiteral("leak_ok"), FakeReply::envelope(QJsonObject{{"ok", true}}));
  fake.onAction(QStringLiteral("leak_refused"), FakeReply::failure(5001, QStringLiteral("no")));
  fake.onAction(QStringLiteral("leak_error"), FakeReply::raw(500, "server error"));
  fake.onAction(QStringLiteral("leak_malformed"),
                FakeReply::raw(200, "{not json", "application/json"));
  fake.onAction(
      QStringLiteral("leak_cut"),
      FakeReply::stream({"{\"code\":0,", "\"data\":"}, "application/json").disconnectingAfter(1));
  const QStringList actions{"leak_ok", "leak_refused", "leak_error", "leak_malformed"};
  // The replies cut off mid-body go after the others have completed: a connection the service
  // drops can fail the posts queued behind it on that connection, which is no leak.
  const auto batch = [&] {
    results.clear();
    for (int round = 0; round < 8; ++round)
      for (const QString& action : actions) post(action);
    if (!waitUntil([&] { return results.size() == 8 * actions.size(); }, 20s)) return false;
    for (int round = 0; round < 4; ++round) post(QStringLiteral("leak_cut"));
    return waitUntil([&] { return results.size() == 8 * actions.size() + 4; }, 20s);
  };
  // A first batch opens the client's pooled connections; what it leaves open is the baseline.
  ASSERT_TRUE(batch());
  ASSERT_TRUE(waitUntil([&] { return liveReplies(*client) == 0; }));
  const qsizetype before = openDescriptors();

  ASSERT_TRUE(batch());
  EXPECT_EQ(std::count_if(results.cbegin(), results.cend(),
                          [](const auto& result) { return result.second.has_value(); }),
            8);
  // Replies are deleted on the next turn of the loop; connections close as the service lets go.
  EXPECT_TRUE(waitUntil([&] { return liveReplies(*client) == 0; })) << liveReplies(*client);
  EXPECT_TRUE(waitUntil([&] { return openDescriptors() <= before; }))
      << openDescriptors() << " open descriptors, " << before << " before";
}

}  // namespace
