#include "ClientTestBed.h"

#include "api/APIError.h"
#include "api/CompressedScreenshot.h"
#include "api/DomainError.h"
#include "support/AwaitCompletion.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

namespace {

using UploadResult = ServerlessAPIClient::APIResult<QString>;

QByteArray pngScreenshot(int width = 320, int height = 200) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.fillRect(image.rect(), QColor(30, 120, 200));
  painter.fillRect(QRect(20, 20, width / 2, height / 2), QColor(240, 200, 40));
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

TEST(CompressScreenshot, ReencodesAsJpegUnderTheSameStem) {
  const QByteArray png = pngScreenshot();
  for (const auto& [name, expected] :
       QList<std::pair<QString, QString>>{{"screenshot.png", "screenshot.jpg"},
                                          {"shot.v2.png", "shot.v2.jpg"},
                                          {"shot", "shot.jpg"}}) {
    const CompressedScreenshot compressed = ServerlessAPIClient::compressScreenshot(png, name);
    EXPECT_EQ(compressed.fileName, expected);
    EXPECT_EQ(compressed.mimeType, "image/jpeg");
    EXPECT_TRUE(compressed.data.startsWith("\xff\xd8\xff"));
    EXPECT_EQ(QImage::fromData(compressed.data).size(), QSize(320, 200));
  }
}

TEST(CompressScreenshot, KeepsAJpegLargerThanThePngAndLogsBothSizes) {
  const QByteArray png = pngScreenshot(1, 1);
  const LogCapture log("Serverless");
  const CompressedScreenshot compressed =
      ServerlessAPIClient::compressScreenshot(png, "screenshot.png");
  EXPECT_GT(compressed.data.size(), png.size());
  EXPECT_EQ(compressed.mimeType, "image/jpeg");
  EXPECT_EQ(
      log.messages(),
      QStringList({QStringLiteral("截图压缩: 0KB → %1KB").arg(compressed.data.size() / 1024)}));
}

TEST(CompressScreenshot, BytesThatAreNoImageStayAsTheyAre) {
  const QByteArray bytes = "not an image";
  EXPECT_EQ(ServerlessAPIClient::compressScreenshot(bytes, "screenshot.png"),
            (CompressedScreenshot{bytes, "screenshot.png", "image/png"}));
}

TEST(ScreenshotUploadBody, IsOneFilePartFramedByTheBoundary) {
  const CompressedScreenshot screenshot{QByteArray("\xff\xd8\r\n--\x00\xff\xd9", 9),
                                        "screenshot.jpg", "image/jpeg"};
  EXPECT_EQ(
      ServerlessAPIClient::screenshotUploadBody("Boundary-ABC", screenshot),
      QByteArray("--Boundary-ABC\r\n"
                 "Content-Disposition: form-data; name=\"file\"; filename=\"screenshot.jpg\"\r\n"
                 "Content-Type: image/jpeg\r\n"
                 "\r\n") +
          QByteArray("\xff\xd8\r\n--\x00\xff\xd9", 9) + QByteArray("\r\n--Boundary-ABC--\r\n"));
}

class ScreenshotUpload : public ClientTestBed {
 protected:
  void SetUp() override {
    ClientTestBed::SetUp();
    signIn(QStringLiteral("tok-1"), QStringLiteral("union-1"), QStringLiteral("acme"));
  }

  std::optional<UploadResult> upload(const QByteArray& bytes) {
    return awaitCompletion<UploadResult>(
        [&](auto done) { client->uploadScreenshot(bytes, "screenshot.png", done); });
  }
};

TEST_F(ScreenshotUpload, SendsTheJpegAsOneFilePartAndReturnsTheKey) {
  const QString key = QStringLiteral("img_v3_0123456789abcdefghij_xyz");
  fake.onAction("upload_screenshot", FakeReply::envelope(QJsonObject{{"image_key", key}}));
  const QByteArray png = pngScreenshot();
  const LogCapture log("Serverless");
  EXPECT_EQ(upload(png), UploadResult(key));
  const QStringList messages = log.messages();

  const RecordedRequest request = fake.requests().value(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.action(), "upload_screenshot");
  EXPECT_EQ(request.header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(request.header("X-Client-Platform"), "mac");
  const QRegularExpressionMatch type =
      QRegularExpression(QStringLiteral("^multipart/form-data; boundary=(Boundary-[0-9A-F]{8}-"
                                        "[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"))
          .match(QString::fromLatin1(request.header("Content-Type")));
  ASSERT_TRUE(type.hasMatch()) << request.header("Content-Type").constData();

  // The service parsed exactly one part, and the body on the wire was the framed form.
  const CompressedScreenshot jpeg = ServerlessAPIClient::compressScreenshot(png, "screenshot.png");
  ASSERT_EQ(request.parts.size(), 1);
  EXPECT_EQ(request.parts[0].name, "file");
  EXPECT_EQ(request.parts[0].fileName, "screenshot.jpg");
  EXPECT_EQ(request.parts[0].contentType, "image/jpeg");
  EXPECT_EQ(request.parts[0].content, jpeg.data);
  EXPECT_EQ(request.header("Content-Length").toLongLong(),
            ServerlessAPIClient::screenshotUploadBody(type.captured(1), jpeg).size());

  ASSERT_EQ(messages.size(), 3);
  EXPECT_TRUE(messages[0].startsWith("截图压缩: "));
  EXPECT_EQ(messages[1], "上传截图到: " + fake.baseURL() + "?action=upload_screenshot");
  EXPECT_EQ(messages[2], "✓ 截图上传成功: img_v3_0123456789abc...");
}

TEST_F(ScreenshotUpload, RepliesWithoutAKeyFail) {
  struct Case {
    const char* name;
    FakeReply reply;
    UploadResult expected;
    QString logged;
  };
  const QList<Case> cases = {
      {"empty data", FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject()}}),
       APIError::serverError("上传失败"), "截图上传错误: 上传失败"},
      {"empty data with msg", FakeReply::envelope(QJsonObject()), APIError::serverError("success"),
       "截图上传错误: success"},
      {"failing envelope", FakeReply::failure(413, "文件过大"), APIError::serverError("文件过大"),
       "截图上传错误: 文件过大"},
      {"HTTP 401 is not queued", FakeReply::unauthorized(), APIError::serverError("unauthorized"),
       "截图上传错误: unauthorized"},
      {"not an object",
       FakeReply::raw(502, "<html/>", "text/html"),
       APIError::invalidResponse(),
       {}},
      {"no body", FakeReply::raw(200, {}), APIError::noData(), {}},
      // The key counts, not "code".
      {"key with a failing code",
       FakeReply::json(QJsonObject{{"code", 7}, {"data", QJsonObject{{"image_key", "k"}}}}),
       QString("k"), "✓ 截图上传成功: k..."},
  };
  bool reauthStarted = false;
  client->reauthHandler = [&] { reauthStarted = true; };
  const QByteArray png = pngScreenshot(8, 8);
  for (const Case& c : cases) {
    fake.onAction("upload_screenshot", c.reply);
    const LogCapture log("Serverless");
    EXPECT_EQ(upload(png), c.expected) << c.name;
    const QStringList messages = log.messages();
    EXPECT_EQ(messages.size(), c.logged.isEmpty() ? 2 : 3) << c.name;
    if (!c.logged.isEmpty()) {
      EXPECT_EQ(messages.value(2), c.logged) << c.name;
    }
  }
  EXPECT_FALSE(reauthStarted);
}

TEST_F(ScreenshotUpload, AnUnreachableServicePassesTheTransportFailureOn) {
  fake.stop();
  const LogCapture log("Serverless");
  const std::optional<UploadResult> result = upload(pngScreenshot(8, 8));
  ASSERT_TRUE(result);
  const DomainError* error = std::get_if<DomainError>(&*result);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->isTransport());
  EXPECT_EQ(log.messages().value(2), "截图上传失败: " + error->description);
}

TEST_F(ScreenshotUpload, WithoutADeviceTokenNothingIsSent) {
  client->setCachedToken(std::nullopt);
  const LogCapture log("Serverless");
  EXPECT_EQ(completionAtOnce<UploadResult>([&](auto done) {
              client->uploadScreenshot(pngScreenshot(8, 8), "screenshot.png", done);
            }),
            UploadResult(APIError::notConfigured()));
  EXPECT_TRUE(log.messages().isEmpty());
  EXPECT_TRUE(fake.requests().isEmpty());
}

}  // namespace
