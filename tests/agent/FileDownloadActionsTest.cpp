#include "AgentTestBed.h"

#include "agent/actions/FileDownloadActions.h"
#include "support/FakeService.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHostAddress>
#include <QTemporaryDir>

#include <future>
#include <thread>

namespace {

const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p');

class FileDownloadActionsTest : public AgentTestBed {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.start());
    // The fake service is on loopback; these tests let the download reach it.
    dispatcher_->setDownloadAddressCheck([](const QHostAddress& a) { return a.isLoopback(); });
  }
  QString url(const QString& path) const { return service_.baseURL() + path; }
  // Off the test's thread, whose event loop the fake service needs.
  QJsonObject download(const QJsonObject& arguments) const {
    std::promise<QJsonObject> reply;
    std::thread worker([&] { reply.set_value(run(QStringLiteral("file_download"), arguments)); });
    std::future<QJsonObject> future = reply.get_future();
    waitUntilReady(future);
    worker.join();
    return future.get();
  }
  static void waitUntilReady(std::future<QJsonObject>& future);
  // No stage files are left behind.
  void expectNoStageFiles() const {
    EXPECT_TRUE(
        QDir(folder()).entryList({".velto-download-*"}, QDir::Hidden | QDir::Files).isEmpty());
  }

  FakeService service_;
};

void FileDownloadActionsTest::waitUntilReady(std::future<QJsonObject>& future) {
  for (int i = 0; i < 3000; ++i) {
    if (future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) return;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

TEST_F(FileDownloadActionsTest, LandsAProductAndNeverReplacesAnything) {
  service_.on("GET", "/files/a.png", FakeReply::raw(200, kPng, "image/png"));
  const QJsonObject landed =
      download({{"url", " " + url("/files/a.png") + "\n"}, {"path", "a.png"}});
  EXPECT_EQ(landed, (QJsonObject{{"ok", true}, {"path", at("a.png")}, {"size", kPng.size()}}));
  EXPECT_EQ(readFile(at("a.png")), kPng);
  const QJsonObject again = download({{"url", url("/files/a.png")}, {"path", "a.png"}});
  EXPECT_EQ(again.value("error"), "目标已存在，拒绝覆盖：" + at("a.png") +
                                      "（file_download 永不覆盖，换一个文件名重试）");
  expectNoStageFiles();
}

TEST_F(FileDownloadActionsTest, OutcomesAfterTheTransfer) {
  const QByteArray page = "<!DOCTYPE html><html>error</html>";
  service_.on("GET", "/page", FakeReply::raw(200, page, "text/html"));
  service_.on("GET", "/denied", FakeReply::raw(403, "no", "text/plain"));
  service_.on("GET", "/empty", FakeReply::raw(200, "", "text/plain"));
  service_.on("GET", "/moved",
              FakeReply::raw(302, "", "text/plain").withHeader("Location", "/files/b.png"));
  service_.on("GET", "/files/b.png", FakeReply::raw(200, kPng, "image/png"));
  const QString page60 = url("/page");
  const QJsonObject mismatch = download({{"url", url("/page")}, {"path", "p.png"}});
  EXPECT_EQ(mismatch.value("error"),
            "拒绝落地：内容与扩展名不符：.png 的文件头应是该类型的签名，实际是 "
            "[3C 21 44 4F 43 54 59 50]——上游多半回了一段错误页而不是产物（HTTP 状态码可能仍是 200）"
            "（已下载 " +
                QString::number(page.size()) + " 字节并丢弃，未写入 " + at("p.png") + "）");
  EXPECT_FALSE(QFileInfo::exists(at("p.png")));
  EXPECT_TRUE(download({{"url", url("/page")}, {"path", "p.txt"}}).value("ok").toBool());
  EXPECT_EQ(download({{"url", url("/denied")}, {"path", "d.png"}}).value("error"),
            "下载失败：远端返回 HTTP 403（签名直链可能已过期）：" + url("/denied"));
  EXPECT_EQ(download({{"url", url("/empty")}, {"path", "e.txt"}}).value("error"),
            "下载失败：远端返回 0 字节：" + url("/empty"));
  EXPECT_EQ(download({{"url", url("/moved")}, {"path", "m.png"}}).value("ok"), true);
  EXPECT_EQ(readFile(at("m.png")), kPng);
  expectNoStageFiles();
}

// The agent can swap the destination's folder for a link while a redirect is followed (the
// folder is writable in its sandbox): the file then lands beneath the folder that was checked,
// or not at all, and never through the link.
TEST_F(FileDownloadActionsTest, AFolderSwappedForALinkDuringARedirectReceivesNothingOutside) {
  QTemporaryDir outside(home() + QStringLiteral("/outside-XXXXXX"));
  ASSERT_TRUE(outside.isValid());
  ASSERT_TRUE(QDir().mkpath(at("sub")));
  service_.on("GET", "/swap", [&](const RecordedRequest&) {
    QDir().rename(at("sub"), at("sub-moved"));
    QFile::link(outside.path(), at("sub"));
    return FakeReply::raw(302, "", "text/plain").withHeader("Location", "/files/a.png");
  });
  service_.on("GET", "/files/a.png", FakeReply::raw(200, kPng, "image/png"));
  const QJsonObject reply = download({{"url", url("/swap")}, {"path", "sub/a.png"}});
  EXPECT_TRUE(QDir(outside.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .isEmpty());
  EXPECT_EQ(reply.value("ok"), false);
  EXPECT_TRUE(reply.value("error").toString().contains(QStringLiteral("下载期间")))
      << reply.value("error").toString().toStdString();
  EXPECT_TRUE(QDir(at("sub-moved"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .isEmpty());
}

TEST_F(FileDownloadActionsTest, InsideAddressesAreRefusedByDefault) {
  dispatcher_->setDownloadAddressCheck({});
  service_.on("GET", "/files/a.png", FakeReply::raw(200, kPng, "image/png"));
  const QJsonObject reply = download({{"url", url("/files/a.png")}, {"path", "a.png"}});
  EXPECT_TRUE(reply.value("error").toString().contains("只访问公网地址"))
      << reply.value("error").toString().toStdString();
  EXPECT_FALSE(QFileInfo::exists(at("a.png")));
  EXPECT_TRUE(service_.requests().isEmpty());
  // Every redirect is checked again before it is followed.
  dispatcher_->setDownloadAddressCheck([](const QHostAddress& a) { return a.isLoopback(); });
  service_.on(
      "GET", "/inside",
      FakeReply::raw(302, "", "text/plain").withHeader("Location", "http://10.0.0.1/a.png"));
  const QJsonObject redirected = download({{"url", url("/inside")}, {"path", "r.png"}});
  EXPECT_TRUE(redirected.value("error").toString().contains("10.0.0.1"));
  EXPECT_TRUE(redirected.value("error").toString().contains("只访问公网地址"));
  EXPECT_FALSE(QFileInfo::exists(at("r.png")));
  const struct {
    const char* address;
    bool allowed;
  } addresses[] = {{"127.0.0.1", false},
                   {"10.1.2.3", false},
                   {"172.20.0.1", false},
                   {"192.168.1.1", false},
                   {"169.254.169.254", false},
                   {"100.64.0.1", false},
                   {"::1", false},
                   {"fe80::1", false},
                   {"fd00::1", false},
                   {"::ffff:127.0.0.1", false},
                   {"0.0.0.0", false},
                   {"93.184.216.34", true},
                   {"2606:4700::1", true}};
  for (const auto& a : addresses)
    EXPECT_EQ(FileDownloadActions::isPublicAddress(QHostAddress(QString::fromLatin1(a.address))),
              a.allowed)
        << a.address;
}

TEST_F(FileDownloadActionsTest, RefusalsBeforeAnyTraffic) {
  QDir().mkpath(at("dir"));
  const struct {
    QJsonObject arguments;
    QString error;
  } cases[] = {
      {{{"path", "a.png"}}, "missing url"},
      {{{"url", "  "}, {"path", "a.png"}}, "missing url"},
      {{{"url", "https://x.test/a.png"}}, "missing path"},
      {{{"url", "https://x.test/a.png"}, {"path", "a.png"}, {"overwrite", true}},
       "file_download 不支持 overwrite=true：本 action 永不覆盖已有文件，请换一个不存在的 path"},
      {{{"url", "file:///etc/passwd"}, {"path", "a.png"}},
       "url 必须是 http/https 直链（拒绝 file://、data: 等）：file:///etc/passwd"},
      {{{"url", "https:///a.png"}, {"path", "a.png"}},
       "url 必须是 http/https 直链（拒绝 file://、data: 等）：https:///a.png"},
      {{{"url", "https://x.test/a"}, {"path", "archive.zip"}},
       "扩展名 .zip 不在允许落地的产物类型内：archive.zip"},
      {{{"url", "https://x.test/a"}, {"path", "noext"}},
       "拒绝写入无扩展名的文件：noext（file_download 只落地已知的产物类型）"},
      {{{"url", "https://x.test/a"}, {"path", "setup.pkg"}},
       "拒绝写入可执行/可安装类型 .pkg：setup.pkg（这是安全不变量，不可配置）"},
      {{{"url", "https://x.test/a"}, {"path", "missing/a.png"}},
       "父目录不存在或不是目录：" + at("missing") +
           "（file_download 不会自动创建目录，请先用 dir_create 建好，或换一个已存在的目录）"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run(QStringLiteral("file_download"), c.arguments).value("error"), c.error)
        << c.error.toStdString();
  // overwrite as text is ignored; HTTP in capitals passes the scheme check; report.PDF is a pdf.
  EXPECT_NE(run(QStringLiteral("file_download"),
                {{"url", "HTTP://x.test/a"}, {"path", "missing/report.PDF"}, {"overwrite", "true"}})
                .value("error")
                .toString()
                .left(10),
            QStringLiteral("url 必须是 http/https"));
  EXPECT_TRUE(service_.requests().isEmpty());
}

TEST(DownloadTypeTest, SignaturesDecide) {
  EXPECT_EQ(FileDownloadActions::checkDownloadType("pdf", "%PDF-1.7"), std::nullopt);
  EXPECT_EQ(FileDownloadActions::checkDownloadType("webp", "RIFF1234WEBPVP8 "), std::nullopt);
  EXPECT_NE(FileDownloadActions::checkDownloadType("webp", "RIFF1234WAVEfmt "), std::nullopt);
  EXPECT_EQ(FileDownloadActions::checkDownloadType("mp3", QByteArray("\xFF\xF3\x00", 3)),
            std::nullopt);
  EXPECT_EQ(FileDownloadActions::checkDownloadType("m4a", "anything"), std::nullopt);
  EXPECT_EQ(FileDownloadActions::checkDownloadType("mov", "0000ftypqt  "), std::nullopt);
  EXPECT_EQ(FileDownloadActions::checkDownloadType("tif", QByteArray("MM\x00\x2A", 4)),
            std::nullopt);
}

}  // namespace
