// The attachment cache against the fake service: one download for concurrent callers, a
// private folder per download, names from the media type, and refusals that keep nothing.
#include "support/FakeService.h"
#include "support/TestEnvironment.h"
#include "web/OfficeAttachmentCache.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

mode_t attachmentMode(const QString& path) {
  struct stat status {};
  return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class OfficeAttachmentTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.start()); }

  // The path, or the failure text.
  QString fetch(const QString& target, const QString& name, qint64 limit = 52'428'800) {
    std::optional<QString> got;
    cache.file(QUrl(service.baseURL() + target), name, "ref-1", "acme\nu1", limit,
               [&](const std::optional<QString>& path, const QString& error) {
                 got = path.value_or(error);
               });
    EXPECT_TRUE(waitUntil([&] { return got.has_value(); }));
    return got.value_or("no answer");
  }

  FakeService service;
  QNetworkAccessManager network;
  QString folder = temporaryHome() + "/private-temp";
  OfficeAttachmentCache cache{network, folder};
};

TEST_F(OfficeAttachmentTest, ConcurrentRequestsShareOneDownloadInAPrivateFolder) {
  service.on("GET", "/files/report*",
             FakeReply::raw(200, "%PDF-1.7", "application/pdf; charset=binary").withDelay(100ms));
  QStringList paths;
  for (const char* query : {"?Expires=1&Signature=a", "?Expires=2&Signature=b"})
    cache.file(QUrl(service.baseURL() + "/files/report" + query), "季度报告", "ref-1", "acme\nu1",
               52'428'800, [&](const std::optional<QString>& path, const QString&) {
                 paths << path.value_or("failed");
               });
  ASSERT_TRUE(waitUntil([&] { return paths.size() == 2; }));
  EXPECT_EQ(service.requests().size(), 1);
  EXPECT_EQ(paths.at(0), paths.at(1));
  const QFileInfo file(paths.first());
  EXPECT_EQ(file.fileName(), "季度报告.pdf");
  EXPECT_TRUE(
      QRegularExpression("^velto-office-[0-9a-f-]{36}$").match(file.dir().dirName()).hasMatch())
      << file.dir().dirName().toStdString();
  EXPECT_EQ(file.dir().absolutePath(), QDir(folder).absoluteFilePath(file.dir().dirName()));
  EXPECT_EQ(attachmentMode(file.absolutePath()), mode_t(0700));
  EXPECT_EQ(attachmentMode(file.absoluteFilePath()), mode_t(0600));

  // New credentials hit the cache; a vanished copy is fetched again into a new folder.
  EXPECT_EQ(fetch("/files/report?Expires=3&Signature=c", "季度报告"), paths.first());
  EXPECT_EQ(service.requests().size(), 1);
  ASSERT_TRUE(QFile::remove(paths.first()));
  const QString again = fetch("/files/report?Expires=4", "季度报告");
  EXPECT_NE(again, paths.first());
  EXPECT_TRUE(QFile::exists(again));
  EXPECT_EQ(service.requests().size(), 2);
}

// A download that keeps sending but takes longer than its whole time is given up.
TEST(OfficeAttachmentTimeTest, ADownloadThatTakesTooLongInAllIsGivenUp) {
  FakeService service;
  ASSERT_TRUE(service.start());
  service.on("GET", "/files/slow",
             FakeReply::stream(QList<QByteArray>(40, QByteArray(100, 'x')), "application/pdf")
                 .pacedBy(50ms));
  QNetworkAccessManager network;
  OfficeAttachmentCache cache{network, temporaryHome() + "/private-temp", nullptr,
                              OfficeDownloadTimes{.stalled = 30s, .whole = 300ms}};
  std::optional<QString> got;
  cache.file(QUrl(service.baseURL() + "/files/slow"), "慢.pdf", "ref-1", "acme\nu1", 52'428'800,
             [&](const std::optional<QString>& path, const QString& error) {
               got = path.value_or(error);
             });
  ASSERT_TRUE(waitUntil([&] { return got.has_value(); }, 10s));
  EXPECT_EQ(*got, QStringLiteral("附件下载失败或超过大小限制，请下载后查看"));
}

TEST_F(OfficeAttachmentTest, OnlyAWholeAnswerWithinTheLimitIsKept) {
  const QString refused = QStringLiteral("附件下载失败或超过大小限制，请下载后查看");
  service.on("GET", "/files/exact", FakeReply::raw(200, QByteArray(1000, 'x')));
  service.on("GET", "/files/over", FakeReply::raw(200, QByteArray(1001, 'x')));
  service.on("GET", "/files/missing", FakeReply::raw(404, "no"));
  EXPECT_TRUE(QFile::exists(fetch("/files/exact", "a.csv", 1000)));
  EXPECT_EQ(fetch("/files/over", "b.csv", 1000), refused);
  EXPECT_EQ(fetch("/files/missing", "c.csv", 1000), refused);
  // A failure keeps nothing: the next request asks again.
  EXPECT_EQ(fetch("/files/missing", "c.csv", 1000), refused);
  EXPECT_EQ(service.requests().size(), 4);
}

}  // namespace
