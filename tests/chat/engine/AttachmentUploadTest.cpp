#include "ChatTurnTestBed.h"

#include "chat/engine/AttachmentUpload.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/StreamTransfer.h"

#include <QRegularExpression>

namespace {

using namespace std::chrono_literals;

const QString uploadVideoLimit = QStringLiteral("单个视频不超过 200MB、10 分钟");

TEST(AttachmentUploadRules, AnUnnamedAttachmentIsNamedAfterItsType) {
  const struct {
    QString mimeType;
    QString extension;
  } cases[] = {
      {"image/png", "png"},   {"image/jpeg", "jpg"}, {"image/jpg", "jpg"},
      {"image/webp", "webp"}, {"image/gif", "gif"},  {"application/pdf", "pdf"},
      {"video/", "video"},    {"text", "text"},      {"", "bin"},
      {"IMAGE/PNG", "PNG"},
  };
  for (const auto& c : cases) {
    const QString name = AttachmentUpload::chatImageFileName(c.mimeType);
    EXPECT_TRUE(
        QRegularExpression("^chat-[0-9A-F]{8}\\." + QRegularExpression::escape(c.extension) + "$")
            .match(name)
            .hasMatch())
        << name.toStdString();
  }
}

TEST(AttachmentUploadRules, VideosAreLimitedTo200MiB) {
  EXPECT_TRUE(AttachmentUpload::isVideoMimeType("Video/QuickTime"));
  EXPECT_FALSE(AttachmentUpload::isVideoMimeType("video/ogg"));
  EXPECT_EQ(AttachmentUpload::videoTooLargeMessage("a.mp4", ChatEngineTimings::videoByteLimit),
            std::nullopt);
  EXPECT_EQ(AttachmentUpload::videoTooLargeMessage("a.mp4", ChatEngineTimings::videoByteLimit + 1),
            "视频「a.mp4」有 201MB，太大了：" + uploadVideoLimit + "，请压缩或剪短后再发。");
  EXPECT_EQ(AttachmentUpload::videoSendFailedMessage(QStringLiteral("格式不支持")),
            QStringLiteral("视频没能发出：格式不支持"));
  EXPECT_EQ(AttachmentUpload::videoSendFailedMessage(std::nullopt),
            "视频上传失败，没有发出。请检查网络后重新发送（" + uploadVideoLimit + "）。");
}

TEST(AttachmentUploadRules, ThePresignReplyDecidesTheUpload) {
  const QString full = AttachmentUpload::storageFullText;
  const QByteArray target =
      R"({"code": 0, "data": {"uploadUrl": "https://oss.test/put?sig=1", "ossUrl": "https://cdn.test/a", "uploadId": 3}})";
  const struct {
    const char* name;
    ChatServiceReply reply;
    std::optional<AttachmentUploadResult> result;  // none: a PUT target
  } cases[] = {
      {"transport failure",
       {0, {}, {}, QStringLiteral("Connection refused")},
       AttachmentUploadResult::failed("presign: Connection refused")},
      {"quota by header",
       {200, R"({"detail": "空间满了"})", {{"x-error-code", "storage_quota_exceeded"}}, {}},
       AttachmentUploadResult::quotaExceeded("空间满了")},
      {"quota by status, message",
       {413, R"({"message": "满"})", {}, {}},
       AttachmentUploadResult::quotaExceeded("满")},
      {"quota by status, nothing said",
       {413, {}, {}, {}},
       AttachmentUploadResult::quotaExceeded(full)},
      {"a 413 whose error code names another cause is an ordinary failure",
       {413, R"({"detail": "单文件过大"})", {{"X-Error-Code", "file_too_large"}}, {}},
       AttachmentUploadResult::failed("presign http 413", QStringLiteral("单文件过大"))},
      {"a target", {200, target, {}, {}}, std::nullopt},
      {"an unusable address",
       {200, R"({"code": 0, "data": {"uploadUrl": "no address", "ossUrl": "x"}})", {}, {}},
       AttachmentUploadResult::failed("bad upload url")},
      {"a failing envelope",
       {200, R"({"code": 5})", {}, {}},
       AttachmentUploadResult::failed("presign code 5")},
      {"an envelope without its target",
       {200, R"({"code": 0, "data": {"ossUrl": "x"}})", {}, {}},
       AttachmentUploadResult::failed("presign reply without upload target")},
      {"a body that is no envelope",
       {200, "<html>", {}, {}},
       AttachmentUploadResult::failed("presign code missing")},
      {"a client error with a detail",
       {400, R"({"detail": "类型不对"})", {}, {}},
       AttachmentUploadResult::failed("presign http 400", QStringLiteral("类型不对"))},
      {"a server error's detail is not kept",
       {502, R"({"detail": "网关"})", {}, {}},
       AttachmentUploadResult::failed("presign http 502")},
  };
  for (const auto& c : cases) {
    const auto read = AttachmentUpload::readPresignReply(c.reply);
    if (!c.result) {
      const auto* put = std::get_if<AttachmentUpload::PutTarget>(&read);
      ASSERT_NE(put, nullptr) << c.name;
      EXPECT_EQ(put->uploadURL, QUrl("https://oss.test/put?sig=1")) << c.name;
      EXPECT_EQ(put->ossURL, QStringLiteral("https://cdn.test/a")) << c.name;
      EXPECT_EQ(put->uploadId, 3) << c.name;
      continue;
    }
    const auto* result = std::get_if<AttachmentUploadResult>(&read);
    ASSERT_NE(result, nullptr) << c.name;
    EXPECT_EQ(result->kind, c.result->kind) << c.name;
    EXPECT_EQ(result->message, c.result->message) << c.name;
    EXPECT_EQ(result->detail, c.result->detail) << c.name;
  }
}

class AttachmentUploadTest : public ChatTurnTestBed {
 protected:
  void SetUp() override {
    ChatTurnTestBed::SetUp();
    fake.on("POST", eventsPath, FakeReply::events({chunk("好。"), done()}));
    fake.on("POST", commitPath, FakeReply::envelope());
    // Each attachment's presign answer and PUT status, by its file name.
    fake.on("POST", presignPath, [this](const RecordedRequest& request) {
      const QString name = request.json().value("fileName").toString();
      if (presignReplies.contains(name)) return presignReplies.value(name);
      return FakeReply::envelope(QJsonObject{{"uploadUrl", fake.baseURL() + "/oss/" + name},
                                             {"ossUrl", "https://cdn.test/" + name}});
    });
    fake.on("PUT", "/oss/*", [this](const RecordedRequest& request) {
      return FakeReply::raw(putStatuses.value(request.path.section('/', -1), 200), {});
    });
    showSession(shownSession, {});
  }

  QHash<QString, FakeReply> presignReplies;
  QHash<QString, int> putStatuses;
};

TEST_F(AttachmentUploadTest, AFailedUploadWithoutAVideoSendsEveryAttachmentInline) {
  putStatuses.insert("b.png", 500);
  LogCapture log(QStringLiteral("WebSocketChat"));
  engine->sendToServerAgent(QStringLiteral("两张"),
                            {attachment("i1", "AAA", "image/png", "a.png"),
                             attachment("i2", "BBB", "image/png", "b.png")},
                            false);
  const QString msgId = placeholderId();
  ASSERT_TRUE(waitUntilSettled(shownSession));

  const QJsonArray content = requestsTo(eventsPath)
                                 .value(0)
                                 .json()
                                 .value("messages")
                                 .toArray()
                                 .last()
                                 .toObject()
                                 .value("content")
                                 .toArray();
  ASSERT_EQ(content.size(), 3);
  for (int i : {1, 2}) {
    EXPECT_EQ(content[i].toObject().value("source").toObject().value("type"), QJsonValue("base64"));
  }
  EXPECT_TRUE(log.messages().contains(
      QStringLiteral("📤 附件预签名直传 count=2 video=0 bytes=6 msgId=") + msgId.left(8)));
  EXPECT_TRUE(log.messages().contains(
      QStringLiteral("⚠️ 附件直传失败，回落 base64：put http 500")));
  EXPECT_EQ(shown(msgId).text, QStringLiteral("好。"));
}

TEST_F(AttachmentUploadTest, AFailedUploadOfLargeAttachmentsEndsTheTurnInsteadOfInlining) {
  putStatuses.insert("big.png", 500);
  LogCapture log(QStringLiteral("WebSocketChat"));
  const QByteArray big(ChatEngineTimings::inlineFallbackByteLimit, 'x');
  engine->sendToServerAgent(
      QStringLiteral("大图"),
      {attachment("i1", "A", "image/png", "a.png"), attachment("i2", big, "image/png", "big.png")},
      false);
  const QString msgId = placeholderId();
  ASSERT_TRUE(waitUntilSettled(shownSession));
  EXPECT_EQ(shown(msgId).text, AttachmentUpload::uploadFailedText);
  EXPECT_TRUE(requestsTo(eventsPath).isEmpty());
  EXPECT_TRUE(logHas(
      log, QStringLiteral("🛑 附件直传失败且附件过大，本轮不发：put http 500")));
}

TEST_F(AttachmentUploadTest, AQuotaOrAVideoFailureEndsTheTurnWithItsText) {
  const struct {
    const char* name;
    QList<MessageAttachment> attachments;
    QHash<QString, FakeReply> presign;
    QString text;
  } cases[] = {
      {"the quota wins over another failure",
       {attachment("i1", "A", "image/png", "a.png"), attachment("i2", "B", "image/png", "b.png")},
       {{"a.png", FakeReply::raw(500, {})},
        {"b.png", FakeReply::json(QJsonObject{{"detail", "空间满了"}}, 413)}},
       "空间满了"},
      {"the quota without its own text",
       {attachment("i1", "A", "image/png", "a.png")},
       {{"a.png", FakeReply::envelope().withHeader("X-Error-Code", "storage_quota_exceeded")}},
       AttachmentUpload::storageFullText},
      {"a video whose upload failed with a detail",
       {attachment("v1", "MP4", "video/mp4", "v.mp4")},
       {{"v.mp4", FakeReply::json(QJsonObject{{"detail", "格式不支持"}}, 400)}},
       "视频没能发出：格式不支持"},
      {"a video beside a failed image",
       {attachment("v1", "MP4", "video/mp4", "v.mp4"), attachment("i1", "A", "image/png", "a.png")},
       {{"a.png", FakeReply::raw(503, {})}},
       "视频上传失败，没有发出。请检查网络后重新发送（" + uploadVideoLimit + "）。"},
  };
  for (const auto& c : cases) {
    presignReplies = c.presign;
    showSession(shownSession, {});
    engine->sendToServerAgent(QStringLiteral("发"), c.attachments, false);
    const QString msgId = placeholderId();
    ASSERT_TRUE(waitUntilSettled(shownSession)) << c.name;
    EXPECT_EQ(shown(msgId).text, c.text) << c.name;
    EXPECT_FALSE(shown(msgId).isStreaming) << c.name;
  }
  EXPECT_TRUE(requestsTo(eventsPath).isEmpty());
}

TEST_F(AttachmentUploadTest, AVideoOverTheLimitStopsTheTurnBeforeAnyUpload) {
  LogCapture log(QStringLiteral("WebSocketChat"));
  const QByteArray video(ChatEngineTimings::videoByteLimit + 1, '\0');
  engine->sendToServerAgent(
      QStringLiteral("视频"),
      {attachment("i1", "A", "image/png", "a.png"), attachment("v1", video, "video/quicktime")},
      false);
  const QString msgId = placeholderId();
  ASSERT_TRUE(waitUntilSettled(shownSession));
  EXPECT_EQ(shown(msgId).text,
            "视频「视频」有 201MB，太大了：" + uploadVideoLimit + "，请压缩或剪短后再发。");
  EXPECT_TRUE(
      log.messages().contains(QStringLiteral("🛑 视频超限，本轮不发 msgId=%1 bytes=%2")
                                  .arg(msgId.left(8))
                                  .arg(video.size())));
  EXPECT_TRUE(requestsTo(presignPath).isEmpty());
  EXPECT_TRUE(requestsTo(eventsPath).isEmpty());
}

TEST_F(AttachmentUploadTest, AttachmentsWithoutBytesOfTheirOwnAreNotUploaded) {
  MessageAttachment asset = attachment("r1", "X", "image/png");
  asset.assetRef = AssetRefID{"library_image", "ref-1"};
  MessageAttachment stored = attachment("s1", {}, "image/png", "old.png");
  stored.image.ossUrl = QStringLiteral("https://cdn.test/old.png");
  LogCapture log(QStringLiteral("WebSocketChat"));
  engine->sendToServerAgent(QStringLiteral("引用"), {asset, stored}, false);
  ASSERT_TRUE(waitUntilSettled(shownSession));
  EXPECT_TRUE(requestsTo(presignPath).isEmpty());
  EXPECT_FALSE(logHas(log, QStringLiteral("📤")));
  EXPECT_EQ(requestsTo(eventsPath).value(0).json().value("asset_refs"),
            QJsonValue(QJsonArray{QJsonObject{{"kind", "library_image"}, {"refId", "ref-1"}}}));
}

TEST_F(AttachmentUploadTest, WhileAttachmentsUploadTheWatchdogWaitsAndCountsFromTheirEnd) {
  const auto gate = newGate();
  fake.on("GET", roundStatusPath, FakeReply::json(QJsonObject{{"status", "running"}}));
  fake.on("POST", eventsPath, FakeReply::events({chunk("x")}).gatedBy(gate));
  // The upload of the bytes hangs until the test lets it finish.
  fake.on("PUT", "/oss/a.png", FakeReply::stream({"ok"}, "text/plain").gatedBy(gate));
  const qint64 sentAt = clock.nowMSecsSinceEpoch();
  engine->sendToServerAgent(QStringLiteral("图"), {attachment("i1", "A", "image/png", "a.png")},
                            false);
  const QString msgId = placeholderId();
  ASSERT_TRUE(waitForRequestsTo("/oss/a.png", 1));
  EXPECT_TRUE(liveRounds(*engine).streams()[shownSession].uploadingAttachments);

  // Past the 90 seconds of the send, the uploading turn is left alone.
  steps.advance(100s);
  ASSERT_TRUE(liveRounds(*engine).streams().contains(shownSession));
  EXPECT_EQ(liveRounds(*engine).streams()[shownSession].startedAt, sentAt);

  gate->release();
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  const SessionStream& record = liveRounds(*engine).streams()[shownSession];
  EXPECT_FALSE(record.uploadingAttachments);
  EXPECT_EQ(record.startedAt, clock.nowMSecsSinceEpoch());
  EXPECT_TRUE(record.transfer);
  EXPECT_EQ(shown(msgId).text, QString());
}

}  // namespace
