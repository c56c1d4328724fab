#include "ComposerTestBed.h"
#include "chat/composer/HistoryImageFetch.h"

#include <QBuffer>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(HistoryImageAddressTest, OnlyHttpsOrTheServiceOwnHttp) {
  const QStringList hosts{"api.velto.test"};
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://cdn.example.com/a.png", true},
      {"http://api.velto.test/a.png", true},
      {"http://API.velto.test/a.png", true},
      {"http://cdn.example.com/a.png", false},
      {"https://user:pw@cdn.example.com/a.png", false},
      {"file:///etc/passwd", false},
      {"ftp://cdn.example.com/a.png", false},
      {"not a url", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(HistoryImageFetch::isAllowedAddress(QUrl(c.url), hosts), c.allowed) << c.url;
  EXPECT_EQ(HistoryImageFetch::imageMimeType("image/webp"), QStringLiteral("image/webp"));
  EXPECT_EQ(HistoryImageFetch::imageMimeType("text/html; charset=utf-8"),
            QStringLiteral("image/png"));
  EXPECT_EQ(HistoryImageFetch::imageMimeType(""), QStringLiteral("image/png"));
}

class HistoryImageFetchTest : public ComposerTestBed {
 protected:
  QByteArray pngBytes() const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture(4, 4, Qt::red).save(&buffer, "PNG");
    return bytes;
  }
};

TEST_F(HistoryImageFetchTest, DownloadsWithoutCookiesAndBindsTheSlot) {
  fake.on("GET", "/history/a.webp", FakeReply::raw(200, pngBytes(), "image/webp"));
  fake.on("GET", "/history/empty", FakeReply::raw(200, {}, "image/png"));
  QNetworkAccessManager nam;
  const QUrl base(fake.baseURL());
  nam.cookieJar()->setCookiesFromUrl({QNetworkCookie("sid", "secret")}, base);
  QStringList hosts;
  HistoryImageFetch fetch({nam, *model, [&] { return hosts; }});
  QSignalSpy finished(&fetch, &HistoryImageFetch::finished);

  fetch.pickingSlot = QStringLiteral("main");
  fetch.downloadPicked(fake.baseURL() + "/history/a.webp");  // plain http of another host
  ASSERT_EQ(finished.size(), 1);
  EXPECT_FALSE(finished.first().first().toBool());
  EXPECT_FALSE(fetch.pickingSlot.has_value());
  EXPECT_TRUE(requestsTo("/history/a.webp").isEmpty());

  hosts = {base.host().toLower()};
  fetch.pickingSlot = QStringLiteral("main");
  fetch.downloadPicked(fake.baseURL() + "/history/a.webp");
  ASSERT_TRUE(waitForAttachments(1));
  const MessageAttachment added = model->pendingAttachments().first();
  EXPECT_EQ(added.image.mimeType, QStringLiteral("image/webp"));
  EXPECT_EQ(model->skillSlotImageIds.value("main"), added.image.id);
  ASSERT_EQ(requestsTo("/history/a.webp").size(), 1);
  EXPECT_TRUE(requestsTo("/history/a.webp").first().header("Cookie").isEmpty());
  EXPECT_TRUE(requestsTo("/history/a.webp").first().header("Authorization").isEmpty());

  finished.clear();
  fetch.downloadPicked(fake.baseURL() + "/history/empty");
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_FALSE(finished.first().first().toBool());
  EXPECT_EQ(model->pendingAttachments().size(), 1);
}

}  // namespace
