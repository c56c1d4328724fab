// The small chats' reply stream against the fake service: a stream stopped while the service's
// failure is already on its way to its reply.
#include "chat/small/SSEReplyStream.h"

#include "support/FakeService.h"
#include "support/QtWarnings.h"
#include "support/QueuedFailure.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

namespace {

// The stream is cancelled, or ended by its owner, before the refusal is read: it reports at
// most the ending it was given, and Qt never reports a second error for the reply.
TEST(SSEReplyStreamTest, AStreamStoppedWhileItsFailureIsOnItsWayEndsItsReplyOnce) {
  FakeService fake;
  ASSERT_TRUE(fake.start());
  QNetworkAccessManager session;
  session.setProxy(QNetworkProxy::NoProxy);
  const SSEReplyEnd given{SSEReplyEnd::Kind::failed, -1, QStringLiteral("已停止")};
  const struct {
    const char* name;
    bool cancel;
    QList<SSEReplyEnd> ends;
  } cases[] = {
      {"cancelled", true, {}},
      {"ended", false, {given}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QueuedFailure failure;
    fake.on("GET", QStringLiteral("/stream"), failure.responder(FakeReply::raw(503, "busy")));
    const QtWarnings warnings;
    QList<SSEReplyEnd> ends;
    const QPointer<QNetworkReply> reply =
        session.get(QNetworkRequest(QUrl(fake.baseURL() + QStringLiteral("/stream"))));
    const QPointer<SSEReplyStream> stream = new SSEReplyStream(
        reply, {}, {.onEvent = {}, .onEnd = [&ends](const SSEReplyEnd& end) { ends.append(end); }},
        std::chrono::milliseconds(0));
    ASSERT_TRUE(failure.holdUntilQueued());

    if (c.cancel)
      stream->cancel();
    else
      stream->end(given);
    ASSERT_TRUE(waitUntil([&] { return reply.isNull() && stream.isNull(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, c.ends);
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text().toStdString();
  }
}

// A stopped stream's reply waits to be deleted; a session that goes first takes it along, so
// nothing the reply still hears reaches a session that is gone.
TEST(SSEReplyStreamTest, AStoppedStreamsReplyGoesWithItsSessionWhenThatGoesFirst) {
  FakeService fake;
  ASSERT_TRUE(fake.start());
  auto gate = std::make_shared<StreamGate>();
  fake.on("GET", QStringLiteral("/stream"),
          FakeReply::events({QJsonObject{{"type", "chunk"}}}).gatedBy(gate));
  auto session = std::make_unique<QNetworkAccessManager>();
  session->setProxy(QNetworkProxy::NoProxy);
  const QPointer<QNetworkReply> reply =
      session->get(QNetworkRequest(QUrl(fake.baseURL() + QStringLiteral("/stream"))));
  int ends = 0;
  const QPointer<SSEReplyStream> stream = new SSEReplyStream(
      reply, {}, {.onEvent = {}, .onEnd = [&ends](const SSEReplyEnd&) { ++ends; }},
      std::chrono::milliseconds(0));
  ASSERT_TRUE(fake.waitForRequests(1));

  stream->cancel();
  session.reset();
  EXPECT_TRUE(reply.isNull());
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return stream.isNull(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(ends, 0);
}

}  // namespace
