// A reply's body taken out as it arrives, over real sockets from the fake service: however many
// large bodies arrive together and however long the window's thread was busy, one read never
// copies more than the reply's read buffer, and each body comes out whole.
#include "platform/ArrivingReplyBody.h"
#include "support/FakeService.h"
#include "support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

QByteArray bodyOf(int index, qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char('a' + (i * 7 + index) % 26);
  return bytes;
}

TEST(ArrivingReplyBodyTest, OneReadNeverCopiesMoreThanItsBufferWithSeveralLargeBodiesArriving) {
  FakeService fake;
  ASSERT_TRUE(fake.start());
  constexpr int kBodies = 4;
  constexpr qsizetype kSize = 12 * 1024 * 1024;
  std::vector<QByteArray> bodies;
  for (int i = 0; i < kBodies; ++i) {
    bodies.push_back(bodyOf(i, kSize));
    fake.on("GET", QStringLiteral("/big/%1").arg(i), FakeReply::raw(200, bodies.back()));
  }
  QNetworkAccessManager session;
  struct Arrival {
    QNetworkReply* reply = nullptr;
    ArrivingReplyBody* body = nullptr;
    QByteArray taken;
    qint64 reserved = 0;
    bool finished = false;
  };
  std::vector<Arrival> arrivals(kBodies);
  qint64 largestWaiting = 0;
  bool wasBusy = false;
  for (int i = 0; i < kBodies; ++i) {
    Arrival& arrival = arrivals[size_t(i)];
    arrival.reply =
        session.get(QNetworkRequest(QUrl(fake.baseURL() + QStringLiteral("/big/%1").arg(i))));
    QNetworkReply* reply = arrival.reply;
    // Runs before the body's own reader: what waits now, which can be more than the buffer.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&, reply] {
      largestWaiting = qMax(largestWaiting, reply->bytesAvailable());
      // The window's thread is busy once, while every body keeps arriving.
      if (!wasBusy) {
        wasBusy = true;
        const QDeadlineTimer busy(400ms);
        while (!busy.hasExpired()) {
        }
      }
    });
    arrival.body = ArrivingReplyBody::attach(reply, 64 * 1024 * 1024);
    QObject::connect(reply, &QNetworkReply::finished, reply, [&arrival] {
      arrival.reserved = arrival.body->reserved();
      arrival.taken = arrival.body->take();
      arrival.finished = true;
    });
  }
  ASSERT_TRUE(waitUntil(
      [&] {
        return std::all_of(arrivals.cbegin(), arrivals.cend(),
                           [](const Arrival& a) { return a.finished; });
      },
      60s));
  EXPECT_TRUE(wasBusy);
  EXPECT_GT(largestWaiting, 0);
  for (int i = 0; i < kBodies; ++i) {
    SCOPED_TRACE(i);
    const Arrival& arrival = arrivals[size_t(i)];
    EXPECT_EQ(arrival.reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(arrival.taken.size(), kSize);
    EXPECT_TRUE(arrival.taken == bodies[size_t(i)]);
    EXPECT_GE(arrival.reserved, kSize) << "reserved from Content-Length";
    EXPECT_GT(arrival.body->largestRead(), 0);
    EXPECT_LE(arrival.body->largestRead(), ArrivingReplyBody::readChunkBytes)
        << "most waiting at once " << largestWaiting;
    arrival.reply->deleteLater();
  }
}

}  // namespace
