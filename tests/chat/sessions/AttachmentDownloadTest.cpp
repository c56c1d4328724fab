#include "chat/sessions/AttachmentDownloader.h"

#include "HistoryTestBed.h"
#include "HistoryTestImage.h"
#include "support/LogCapture.h"

#include <memory>

namespace {

const QString kAttachSession = QStringLiteral("sess-1234-abcd");

class AttachmentDownloadTest : public HistoryTestBed {
 protected:
  void SetUp() override {
    HistoryTestBed::SetUp();
    downloader =
        std::make_unique<AttachmentDownloader>(session, shownMessages(), steps.scheduler());
    ChatMessage question =
        ChatMessage::make("msg-user-00000001", ChatMessage::Role::user, "看图", false);
    shown = {question};
  }

  // An address on the fake service, signed like the object store's.
  QString storedURL(const QString& path) const {
    return fake.baseURL() + path + QStringLiteral("?Expires=1&Signature=SECRET-SIG");
  }

  PendingAttachmentDownload record(const QString& path, const QString& mime,
                                   std::optional<QString> fileName = std::nullopt) const {
    return {"msg-user-00000001", storedURL(path), mime, std::move(fileName), std::nullopt, 4096,
            QStringList{"row-1"}};
  }

  const QList<MessageAttachment>& images() const { return shown.first().images; }

  std::unique_ptr<AttachmentDownloader> downloader;
};

TEST_F(AttachmentDownloadTest, AFetchedImageJoinsItsMessage) {
  fake.on("GET", "/oss/a.png", FakeReply::raw(200, historyTestPng(), "image/png"));
  const LogCapture log(QStringLiteral("AttachDL"));
  downloader->download({record("/oss/a.png", "image/png", "a.png")}, kAttachSession);
  ASSERT_TRUE(waitUntil([this] { return !images().isEmpty(); }));

  const MessageAttachment& attachment = images().first();
  EXPECT_EQ(attachment.image.data, historyTestPng());
  EXPECT_EQ(attachment.image.mimeType, "image/png");
  EXPECT_TRUE(attachment.preview);
  EXPECT_EQ(attachment.image.fileName, "a.png");
  EXPECT_EQ(attachment.image.ossUrl, storedURL("/oss/a.png"));
  EXPECT_EQ(attachment.image.remoteSize, 4096);
  EXPECT_EQ(attachment.rowAnchor, QStringList{"row-1"});
  ASSERT_EQ(fake.requests().size(), 1);
  EXPECT_FALSE(fake.requests().first().hasHeader("Authorization")) << "no service headers";
  EXPECT_EQ(log.messages(),
            QStringList(QStringLiteral("ok bytes=%1 msg=00000001 nowImages=1 url=…%2")
                            .arg(historyTestPng().size())
                            .arg((fake.baseURL() + "/oss/a.png").right(28))));
  EXPECT_FALSE(LogCapture::rawText().contains("SECRET-SIG"));
}

TEST_F(AttachmentDownloadTest, FailedFetchesAreRetriedTwiceThenGivenUp) {
  const struct {
    const char* name;
    FakeReply reply;
    QString mime;
    std::optional<QString> fileName;
    bool card;
    QString retryLine;
  } cases[] = {
      {"a missing image", FakeReply::raw(404, "NoSuchKey", "application/xml"), "image/png", "a.png",
       false, "code=404 bytes=9 err=-"},
      {"an empty body", FakeReply::raw(200, {}, "image/png"), "image/png", std::nullopt, false,
       "code=200 bytes=0 err=-"},
      {"an error page with 200 in place of a pdf",
       FakeReply::raw(200, "<html>登录</html>", "text/html"), "application/pdf", "报告.pdf", true,
       "code=200 bytes=19 err=-"},
      {"a file without a name", FakeReply::raw(500, "oops"), "application/pdf", std::nullopt, false,
       "code=500 bytes=4 err=-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shown.first().images.clear();
    const qsizetype before = fake.requests().size();
    const QString path = QStringLiteral("/oss/f%1").arg(before);
    fake.on("GET", path, c.reply);
    const LogCapture log(QStringLiteral("AttachDL"));
    downloader->download({record(path, c.mime, c.fileName)}, kAttachSession);

    ASSERT_TRUE(waitUntil([this] { return steps.pending() == 1; }));
    steps.advance(std::chrono::milliseconds(599));
    EXPECT_EQ(fake.requests().size(), before + 1);
    steps.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(fake.waitForRequests(before + 2));
    ASSERT_TRUE(waitUntil([this] { return steps.pending() == 1; }));
    steps.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(fake.requests().size(), before + 2);
    steps.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(fake.waitForRequests(before + 3));
    ASSERT_TRUE(waitUntil([&log] { return log.messages().size() >= 3; }));
    if (c.card) {
      ASSERT_TRUE(waitUntil([this] { return !images().isEmpty(); }));
    }
    drainMainQueue();

    const QString tail = "url=…" + (fake.baseURL() + path).right(28);
    const QStringList lines = log.messages();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("retry#1 in 0.6s %1 %2").arg(c.retryLine, tail));
    EXPECT_EQ(lines[1], QStringLiteral("retry#2 in 2.0s %1 %2").arg(c.retryLine, tail));
    EXPECT_TRUE(lines[2].startsWith(
        QStringLiteral("give-up after 3 tries %1 cardable=%2")
            .arg(c.retryLine.section(" err=", 0, 0), c.card ? "true" : "false")))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith(tail));
    ASSERT_EQ(images().size(), c.card ? 1 : 0);
    if (c.card) {
      EXPECT_TRUE(images().first().image.data.isEmpty()) << "the error page is not the file";
      EXPECT_EQ(images().first().image.fileName, c.fileName);
      EXPECT_FALSE(images().first().preview);
    }
  }
}

TEST_F(AttachmentDownloadTest, ATransportFailureNamesItsError) {
  fake.on("GET", "/oss/slow.pdf",
          FakeReply::raw(200, "pdf", "application/pdf").withDelay(std::chrono::seconds(3)));
  downloader = std::make_unique<AttachmentDownloader>(session, shownMessages(), steps.scheduler(),
                                                      std::chrono::milliseconds(200));
  const LogCapture log(QStringLiteral("AttachDL"));
  downloader->download({record("/oss/slow.pdf", "application/pdf", "slow.pdf")}, kAttachSession);
  ASSERT_TRUE(waitUntil([this] { return steps.pending() == 1; }));
  EXPECT_TRUE(log.messages().first().contains("code=0 bytes=0 err=OperationCanceledError"))
      << log.messages().first().toStdString();
}

TEST_F(AttachmentDownloadTest, OnlyWebAddressesAreFetched) {
  const LogCapture log(QStringLiteral("AttachDL"));
  QList<PendingAttachmentDownload> records;
  for (const QString& url :
       {QStringLiteral("file:///etc/passwd"), QStringLiteral("ftp://host/a.png"),
        QStringLiteral("http://"), QStringLiteral("not an address")}) {
    PendingAttachmentDownload bad = record("/x", "image/png");
    bad.url = url;
    records << bad;
  }
  downloader->download(records, kAttachSession);
  drainMainQueue();
  EXPECT_TRUE(fake.requests().isEmpty());
  EXPECT_EQ(steps.pending(), 0);
  const QStringList lines = log.messages();
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], "bad-url msg=00000001 url=file:///etc/passwd");
  for (const QString& line : lines)
    EXPECT_TRUE(line.startsWith("bad-url msg=00000001 url=")) << line.toStdString();
}

TEST_F(AttachmentDownloadTest, BytesForALeftSessionOrAnAttachedAddressAreDropped) {
  fake.on("GET", "/oss/a.pdf", FakeReply::raw(200, "%PDF-1.4", "application/pdf"));
  const LogCapture log(QStringLiteral("AttachDL"));
  const QString tail = "url=…" + (fake.baseURL() + "/oss/a.pdf").right(28);

  currentSessionId = "another-session";
  downloader->download({record("/oss/a.pdf", "application/pdf", "a.pdf")}, kAttachSession);
  ASSERT_TRUE(waitUntil([&log] { return !log.messages().isEmpty(); }));
  EXPECT_EQ(log.messages().last(), "dropped (会话已切/消息不在列表) msg=00000001 " + tail);

  currentSessionId = kAttachSession;
  PendingAttachmentDownload elsewhere = record("/oss/a.pdf", "application/pdf", "a.pdf");
  elsewhere.msgId = "msg-not-shown-9";
  downloader->download({elsewhere}, kAttachSession);
  ASSERT_TRUE(waitUntil([&log] { return log.messages().size() >= 2; }));
  EXPECT_EQ(log.messages().last(), "dropped (会话已切/消息不在列表) msg=-shown-9 " + tail);

  downloader->download({record("/oss/a.pdf", "application/pdf", "a.pdf")}, kAttachSession);
  ASSERT_TRUE(waitUntil([this] { return images().size() == 1; }));
  EXPECT_EQ(images().first().image.data, "%PDF-1.4");
  downloader->download({record("/oss/a.pdf", "application/pdf", "a.pdf")}, kAttachSession);
  ASSERT_TRUE(waitUntil([&log] { return log.messages().size() >= 4; }));
  EXPECT_EQ(log.messages().last(), "dup-skip msg=00000001 " + tail);
  EXPECT_EQ(images().size(), 1);
}

}  // namespace
