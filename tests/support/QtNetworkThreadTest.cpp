#include "support/QtNetworkThread.h"

#include "support/FakeService.h"
#include "support/QueuedFailure.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The watch relies on how Qt hands a reply over: once it says the network thread is done, the
// reply's end waits in this thread's queue, so that nothing has ended the reply yet and one pass
// over the posted events does.
TEST(QtNetworkThreadTest, OnceTheNetworkThreadIsDoneTheRepliesEndIsQueued) {
  QNetworkAccessManager session;
  session.setProxy(QNetworkProxy::NoProxy);
  FakeService fake;
  ASSERT_TRUE(fake.start());
  QueuedFailure refusal;
  fake.on("GET", QStringLiteral("/refused"), refusal.responder(FakeReply::raw(503, "busy")));
  const std::unique_ptr<QNetworkReply> reply(
      session.get(QNetworkRequest(QUrl(fake.baseURL() + QStringLiteral("/refused")))));
  ASSERT_TRUE(fake.waitForRequests(1));
  EXPECT_FALSE(QtNetworkThread::doneWithLastRequest()) << "the route holds its answer";

  ASSERT_TRUE(refusal.holdUntilQueued());
  EXPECT_FALSE(reply->isFinished());
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(reply->isFinished());
  EXPECT_EQ(reply->error(), QNetworkReply::ServiceUnavailableError);
}

}  // namespace
