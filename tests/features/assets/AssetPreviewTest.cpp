// The preview loader against the fake service: each route reaches its content or its failure
// text, a second load and a close cancel the running fetch, fetches are plain, and downloads
// land in private folders of their own that go away with the preview.
#include "core/AssetItem.h"
#include "features/assets/AssetPreview.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMediaPlayer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
using Case = AssetPreviewContent::Case;

QByteArray pngBytes(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

mode_t modeOf(const QString& path) {
  struct stat info {};
  ::lstat(QFile::encodeName(path).constData(), &info);
  return info.st_mode & 0777;
}

class AssetPreviewTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.start());
    ASSERT_TRUE(root.isValid());
    preview = std::make_unique<AssetPreview>(network, root.path(),
                                             [this](const QUrl& url, QObject* parent) {
                                               played << url;
                                               return new QMediaPlayer(parent);
                                             });
  }
  AssetItem item(const QString& kind, const std::optional<QString>& path,
                 const QString& title = "海报") {
    AssetItem made;
    made.kind = kind;
    made.refId = "r-" + title;
    made.title = title;
    if (path) made.outputUrl = path->startsWith('/') ? fake.baseURL() + *path : *path;
    return made;
  }
  bool settles() {
    return waitUntil([&] { return preview->content().which != Case::loading; });
  }

  FakeService fake;
  QNetworkAccessManager network;
  QTemporaryDir root;
  QList<QUrl> played;
  std::unique_ptr<AssetPreview> preview;
};

TEST_F(AssetPreviewTest, EachRouteReachesItsContentOrItsFailureText) {
  fake.on("GET", "/f/photo.png", FakeReply::raw(200, pngBytes(40, 30), "image/png"));
  fake.on("GET", "/f/page.png", FakeReply::raw(200, "<html>no</html>", "text/html"));
  fake.on("GET", "/f/gone.png", FakeReply::raw(404, "no"));
  fake.on("GET", "/f/empty.png", FakeReply::raw(200, ""));
  fake.on("GET", "/f/report.pdf", FakeReply::raw(200, "%PDF-1.4 data", "application/pdf"));
  struct Row {
    AssetItem item;
    Case which;
    QString message;
  };
  const Row rows[] = {
      {item("image", "/f/photo.png"), Case::image, {}},
      {item("image", "/f/page.png"), Case::failed, "这张图解不开（15 字节）"},
      {item("image", "/f/gone.png"), Case::failed, "取不到文件（HTTP 404）"},
      {item("image", "/f/empty.png"), Case::failed, "取不到文件（HTTP 200）"},
      {item("file", "/f/report.pdf", "Q3 report.pdf"), Case::file, {}},
      {item("doc", std::nullopt), Case::failed, "这类产物应由独立窗口打开（route=cloudDoc）"},
      {item("report", std::nullopt), Case::failed, "这类产物应由独立窗口打开（route=report）"},
      {item("canvas", std::nullopt), Case::failed, "画布请到「设计 → 画布」里打开"},
      {item("image", std::nullopt), Case::failed, "产物文件地址暂时取不到"},
      // Only web addresses are fetched or played.
      {item("file", QString("file:///etc/passwd")), Case::failed, "产物文件地址暂时取不到"},
      {item("video", QString("not a url")), Case::failed, "产物文件地址暂时取不到"},
      {item("video", QString("/f/clip.mp4")), Case::stream, {}},
  };
  for (const Row& row : rows) {
    preview->load(row.item);
    ASSERT_TRUE(settles()) << row.item.title.toStdString();
    EXPECT_EQ(preview->item(), row.item);
    EXPECT_EQ(preview->content().which, row.which) << row.message.toStdString();
    EXPECT_EQ(preview->content().message, row.message);
  }
  EXPECT_EQ(played, QList<QUrl>{QUrl(fake.baseURL() + "/f/clip.mp4")});
  ASSERT_NE(preview->player(), nullptr);
  for (const RecordedRequest& sent : fake.requests()) {
    EXPECT_FALSE(sent.hasHeader("Authorization"));
    EXPECT_FALSE(sent.hasHeader("X-Device-ID"));
  }
  preview->close();
  EXPECT_EQ(preview->player(), nullptr);
  EXPECT_EQ(preview->item(), std::nullopt);
  EXPECT_EQ(preview->route(), std::nullopt);
  EXPECT_EQ(preview->content().which, Case::idle);
}

TEST_F(AssetPreviewTest, ASecondLoadAndACloseCancelTheRunningFetch) {
  fake.on("GET", "/f/slow.png", FakeReply::raw(200, pngBytes(8, 8)).withDelay(400ms));
  fake.on("GET", "/f/fast.png", FakeReply::raw(200, pngBytes(20, 10)));
  preview->load(item("image", "/f/slow.png", "slow"));
  preview->load(item("image", "/f/fast.png", "fast"));
  ASSERT_TRUE(settles());
  ASSERT_TRUE(waitUntil(
      [&] { return network.findChildren<QNetworkReply*>().isEmpty(); }));  // the slow one ended too
  EXPECT_EQ(preview->item()->title, "fast");
  EXPECT_EQ(preview->content().image.size(), QSize(20, 10));

  preview->load(item("file", "/f/slow.png", "slow.png"));
  EXPECT_EQ(preview->content().which, Case::loading);
  preview->close();
  ASSERT_TRUE(waitUntil([&] {
    return network.findChildren<QNetworkReply*>().isEmpty();
  }));  // its end or cut-off handled
  EXPECT_EQ(preview->content().which, Case::idle);
  EXPECT_TRUE(preview->downloadFolders().isEmpty());
}

TEST_F(AssetPreviewTest, DownloadsLandInPrivateFoldersOfTheirOwnAndLeaveWithThePreview) {
  fake.on("GET", "/f/a", FakeReply::raw(200, "bytes"));
  struct Row {
    QString title;
    QString suffix;
  };
  const Row rows[] = {{"Q3 report.PDF", "PDF"}, {"说明", ""},
                      {"x.tar.gz", "gz"},       {"a.b/c", ""},
                      {"evil.sh;rm", ""},       {"long.abcdefghijk", ""},
                      {".hidden", ""}};
  QStringList folders;
  for (const Row& row : rows) {
    preview->load(item("file", "/f/a", row.title));
    ASSERT_TRUE(settles());
    ASSERT_EQ(preview->content().which, Case::file) << preview->content().message.toStdString();
    const QFileInfo file(preview->content().url.toLocalFile());
    EXPECT_EQ(file.suffix(), row.suffix) << row.title.toStdString();
    EXPECT_EQ(file.dir().dirName().left(14), "velto-preview-");
    EXPECT_EQ(file.dir().dirName().size(), 14 + 36);
    EXPECT_EQ(file.dir().absolutePath().section('/', 0, -2), QDir(root.path()).absolutePath());
    EXPECT_EQ(modeOf(file.absolutePath()), 0700u);
    EXPECT_EQ(modeOf(file.absoluteFilePath()), 0600u);
    QFile read(file.absoluteFilePath());
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), "bytes");
    EXPECT_FALSE(folders.contains(file.absolutePath()));
    folders << file.absolutePath();
  }
  // Only the open preview's download is still there; closing removes it too.
  EXPECT_EQ(preview->downloadFolders(), QStringList{folders.last()});
  for (const QString& folder : folders.mid(0, folders.size() - 1))
    EXPECT_FALSE(QFileInfo::exists(folder));
  preview->close();
  EXPECT_FALSE(QFileInfo::exists(folders.last()));
  EXPECT_EQ(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

TEST_F(AssetPreviewTest, EachLoadIsLoggedWithItsRoute) {
  LogCapture log("AssetPreview");
  preview->load(item("canvas", std::nullopt, "c"));
  preview->load(item("video", QString("::"), "v"));
  preview->load(item("doc", std::nullopt, "d"));
  EXPECT_EQ(
      log.messages(),
      (QStringList{"预览 kind=canvas refId=r-c route=refuse(\"画布请到「设计 → 画布」里打开\")",
                   "预览 kind=doc refId=r-d route=cloudDoc"}));
}

}  // namespace
