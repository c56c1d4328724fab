#include "TestImages.h"
#include "platform/SettingsStore.h"
#include "support/FakeService.h"
#include "support/TestEnvironment.h"
#include "ui/UploadImageCompressor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using UploadLimits = UploadImageCompressor::Limits;
using UploadReplyValues = UploadImageCompressor::UploadReply;

namespace {

UploadLimits limitsTriggeringAbove(qint64 bytes) {
  UploadLimits limits;
  limits.triggerBytes = bytes;
  return limits;
}

}  // namespace

TEST(UploadImageCompressor, ReadsPositiveIntegersOnly) {
  const struct {
    QJsonValue value;
    std::optional<qint64> expected;
  } cases[] = {
      {QJsonValue(2048), 2048},
      {QJsonValue(2048.9), 2048},
      {QJsonValue(0), std::nullopt},
      {QJsonValue(-5), std::nullopt},
      {QJsonValue(QStringLiteral("2048")), std::nullopt},
      {QJsonValue(QJsonArray{1}), std::nullopt},
      {QJsonValue(1e30), std::nullopt},
      {QJsonValue(QJsonValue::Undefined), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(UploadImageCompressor::positiveInt(c.value), c.expected);
}

TEST(UploadImageCompressor, LimitsComeFromParametersThenSettingsThenDefaults) {
  QTemporaryDir folder;
  SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")));
  const UploadLimits defaults = UploadImageCompressor::limits({}, settings);
  EXPECT_EQ(defaults.triggerBytes, 4194304);
  EXPECT_EQ(defaults.maxEdge, 3072);
  EXPECT_EQ(defaults.targetBytes, 6291456);
  EXPECT_DOUBLE_EQ(defaults.jpegQuality, 0.9);
  EXPECT_DOUBLE_EQ(defaults.retryJpegQuality, 0.82);

  settings.setValue(UploadImageCompressor::maxEdgeKey, 3072);
  settings.setValue(UploadImageCompressor::triggerBytesKey, 1000);
  settings.setValue(UploadImageCompressor::targetBytesKey, QStringLiteral("5000"));
  const UploadLimits overridden =
      UploadImageCompressor::limits({{QStringLiteral("image_max_edge"), 2048},
                                     {QStringLiteral("image_trigger_bytes"), QStringLiteral("99")}},
                                    settings);
  EXPECT_EQ(overridden.maxEdge, 2048);
  EXPECT_EQ(overridden.triggerBytes, 1000);
  EXPECT_EQ(overridden.targetBytes, 5000);

  EXPECT_EQ(
      UploadImageCompressor::limits({{QStringLiteral("image_max_edge"), 500}}, settings).maxEdge,
      1024);
}

TEST(UploadImageCompressor, TimeoutIsAnyNumber) {
  EXPECT_EQ(UploadImageCompressor::timeoutSeconds({{QStringLiteral("timeout_s"), 60}}), 60.0);
  EXPECT_EQ(UploadImageCompressor::timeoutSeconds({{QStringLiteral("timeout_s"), -3}}), -3.0);
  EXPECT_EQ(
      UploadImageCompressor::timeoutSeconds({{QStringLiteral("timeout_s"), QStringLiteral("60")}}),
      std::nullopt);
  EXPECT_EQ(UploadImageCompressor::timeoutSeconds({}), std::nullopt);
}

TEST(UploadImageCompressor, LeavesFilesUpToTheTriggerAlone) {
  const QByteArray png = encodedImage(noiseImage(64, 64), "png");
  EXPECT_FALSE(UploadImageCompressor::compress(png, QStringLiteral("a.png"),
                                               limitsTriggeringAbove(png.size())));
  EXPECT_TRUE(UploadImageCompressor::compress(png, QStringLiteral("a.png"),
                                              limitsTriggeringAbove(png.size() - 1)));
}

TEST(UploadImageCompressor, OpaquePngBecomesJpegNamedLikeTheSource) {
  const QByteArray png = encodedImage(noiseImage(200, 100), "png");
  const auto output = UploadImageCompressor::compress(png, QStringLiteral("shot.final.png"),
                                                      limitsTriggeringAbove(0));
  ASSERT_TRUE(output);
  EXPECT_EQ(output->fileName, QStringLiteral("shot.final.jpg"));
  EXPECT_EQ(output->mimeType, QStringLiteral("image/jpeg"));
  EXPECT_TRUE(output->data.startsWith("\xff\xd8\xff"));
  EXPECT_EQ(output->width, 200);
  EXPECT_EQ(output->height, 100);
  EXPECT_EQ(output->originalBytes, png.size());
}

TEST(UploadImageCompressor, TransparentPngStaysPngAndIsBoundedByMaxEdge) {
  QImage image = noiseImage(1600, 400);
  image.setPixelColor(5, 5, QColor(0, 0, 0, 254));
  const QByteArray png = encodedImage(image, "png");
  UploadLimits limits = limitsTriggeringAbove(0);
  limits.maxEdge = 1024;
  const auto output = UploadImageCompressor::compress(png, QStringLiteral("clip"), limits);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->fileName, QStringLiteral("clip.png"));
  EXPECT_EQ(output->mimeType, QStringLiteral("image/png"));
  EXPECT_EQ(output->width, 1024);
  EXPECT_EQ(output->height, 256);
  EXPECT_EQ(output->originalWidth, 1600);
}

TEST(UploadImageCompressor, NeverCompressesGifsOrAResultThatIsNotSmaller) {
  const QByteArray gif = onePixelGif();
  EXPECT_FALSE(
      UploadImageCompressor::compress(gif, QStringLiteral("a.gif"), limitsTriggeringAbove(0)));
  // A small JPEG at low quality does not get smaller when encoded again at 0.9.
  const QByteArray jpeg = encodedImage(noiseImage(300, 200), "jpeg", 20);
  EXPECT_FALSE(
      UploadImageCompressor::compress(jpeg, QStringLiteral("a.jpg"), limitsTriggeringAbove(0)));
  EXPECT_FALSE(UploadImageCompressor::compress("not an image at all", QStringLiteral("a.png"),
                                               limitsTriggeringAbove(0)));
}

TEST(UploadImageCompressor, AppliesTheOrientationAfterBoundingTheLongerSide) {
  // Stored 800 × 600 with the orientation "rotate 90° clockwise" (6) in an Exif segment.
  static const unsigned char exif[] = {0xff, 0xe1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0x00,
                                       0x00, 'M',  'M',  0x00, 0x2a, 0x00, 0x00, 0x00, 0x08,
                                       0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00,
                                       0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  QByteArray jpeg = encodedImage(noiseImage(800, 600), "jpeg", 100);
  jpeg.insert(2, reinterpret_cast<const char*>(exif), sizeof exif);
  UploadLimits limits = limitsTriggeringAbove(0);
  limits.maxEdge = 400;
  const auto output = UploadImageCompressor::compress(jpeg, QStringLiteral("photo.jpg"), limits);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->originalWidth, 800);
  EXPECT_EQ(output->originalHeight, 600);
  EXPECT_EQ(output->width, 300);
  EXPECT_EQ(output->height, 400);
}

TEST(UploadImageCompressor, EncodesAgainAtTheLowerQualityAboveTheTarget) {
  const QByteArray png = encodedImage(noiseImage(300, 200), "png");
  const auto first =
      UploadImageCompressor::compress(png, QStringLiteral("a.png"), limitsTriggeringAbove(0));
  UploadLimits tight = limitsTriggeringAbove(0);
  tight.targetBytes = 1;
  const auto retried = UploadImageCompressor::compress(png, QStringLiteral("a.png"), tight);
  ASSERT_TRUE(first && retried);
  EXPECT_LT(retried->data.size(), first->data.size());
  EXPECT_TRUE(retried->data.startsWith("\xff\xd8\xff"));
}

TEST(UploadImageCompressor, ReadsTheUploadReply) {
  const struct {
    UploadReplyValues reply;
    const char* ossRef;
    const char* errorText;
  } cases[] = {
      {{200, QByteArray(R"({"oss_ref":"oss://a"})"), std::nullopt}, "oss://a", ""},
      // An error status is no success, whatever the body says.
      {{500, QByteArray(R"({"oss_ref":"oss://a"})"), std::nullopt},
       "",
       "upload failed (status 500)"},
      {{500, QByteArray(R"({"oss_ref":"oss://a","detail":"quota"})"), std::nullopt}, "", "quota"},
      {{200, QByteArray(R"({"detail":"too big"})"), std::nullopt}, "", "too big"},
      {{200, QByteArray("{}"), std::nullopt}, "", "no oss_ref (status 200)"},
      // An object without a reference says so, whatever the status.
      {{500, QByteArray("{}"), std::nullopt}, "", "no oss_ref (status 500)"},
      {{404, QByteArray(R"({"oss_ref":""})"), std::nullopt}, "", "no oss_ref (status 404)"},
      {{500, QByteArray("[1]"), std::nullopt}, "", "upload failed (status 500)"},
      {{502, QByteArray("<html>bad gateway</html>"), std::nullopt},
       "",
       "upload failed (status 502)"},
      {{0, std::nullopt, QStringLiteral("Connection refused")}, "", "Connection refused"},
  };
  for (const auto& c : cases) {
    const auto outcome = UploadImageCompressor::handleUploadResponse(c.reply);
    EXPECT_EQ(outcome.ossRef, QString::fromUtf8(c.ossRef));
    EXPECT_EQ(outcome.errorText, QString::fromUtf8(c.errorText));
    EXPECT_FALSE(outcome.timedOut);
  }
}

class UploadWithDeadline : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fake.start()); }

  // Runs the upload on a worker thread while this thread's event loop delivers the reply.
  UploadImageCompressor::UploadOutcome uploadFromWorker(double seconds) {
    UploadImageCompressor::UploadOutcome outcome;
    std::atomic<bool> done = false;
    std::thread worker([&] {
      QNetworkRequest request(QUrl(fake.baseURL() + QStringLiteral("/upload")));
      request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("image/png"));
      outcome = UploadImageCompressor::upload(request, "bytes", session, seconds);
      done = true;
    });
    const bool finished = waitUntil([&] { return done.load(); }, std::chrono::seconds(30));
    worker.join();
    EXPECT_TRUE(finished);
    return outcome;
  }

  FakeService fake;
  QNetworkAccessManager session;
};

TEST_F(UploadWithDeadline, ReturnsTheReferenceOfTheReply) {
  fake.on("POST", QStringLiteral("/upload"), FakeReply::json(QJsonObject{{"oss_ref", "oss://x"}}));
  const auto outcome = uploadFromWorker(20);
  EXPECT_EQ(outcome.ossRef, QStringLiteral("oss://x"));
  EXPECT_FALSE(outcome.timedOut);
  ASSERT_EQ(fake.requests().size(), 1);
  EXPECT_EQ(fake.requests()[0].body, QByteArray("bytes"));
}

TEST_F(UploadWithDeadline, GivesUpAtTheDeadline) {
  fake.on(
      "POST", QStringLiteral("/upload"),
      FakeReply::json(QJsonObject{{"oss_ref", "oss://late"}}).withDelay(std::chrono::seconds(10)));
  const auto outcome = uploadFromWorker(0.5);
  EXPECT_TRUE(outcome.timedOut);
  EXPECT_TRUE(outcome.ossRef.isEmpty());
}

TEST_F(UploadWithDeadline, NeverBlocksTheNetworkThread) {
  fake.on("POST", QStringLiteral("/upload"), FakeReply::json(QJsonObject{{"oss_ref", "oss://x"}}));
  QNetworkRequest request(QUrl(fake.baseURL() + QStringLiteral("/upload")));
  const auto outcome = UploadImageCompressor::upload(request, "bytes", session, 20);
  EXPECT_TRUE(outcome.ossRef.isEmpty());
  EXPECT_FALSE(outcome.errorText.isEmpty());
  EXPECT_TRUE(fake.requests().isEmpty());
}
