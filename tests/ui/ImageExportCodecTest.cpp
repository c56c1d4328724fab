#include "TestImages.h"
#include "support/AwaitCompletion.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "ui/ImageExportCodec.h"
#include "ui/SniffImageMIME.h"

#include <QImageReader>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using ExportFailure = ImageExportCodec::Failure;

namespace {

QString describeExport(const ImageExportCodec::BytesResult& result) {
  if (const auto* failure = std::get_if<ExportFailure>(&result))
    return ImageExportCodec::failureDescription(*failure);
  return QStringLiteral("bytes");
}

QImage decodedExport(const QByteArray& bytes) {
  return QImage::fromData(bytes);
}

}  // namespace

TEST(ImageExportCodec, StripsOnlyTheProcessingDirectiveAndRefusesOtherSchemes) {
  const struct {
    const char* address;
    std::optional<QString> expected;
  } cases[] = {
      {"https://oss.example.com/a.png?x-oss-process=image/resize,w_200&v=2",
       QStringLiteral("https://oss.example.com/a.png?v=2")},
      {"https://oss.example.com/a.png?X-OSS-Process=image/resize,w_200",
       QStringLiteral("https://oss.example.com/a.png")},
      {"http://h/a.png?sig=a%2Bb&x-oss-process=style/w",
       QStringLiteral("http://h/a.png?sig=a%2Bb")},
      {"https://h/a.png", QStringLiteral("https://h/a.png")},
      {"ftp://h/a.png", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"/no/scheme.png", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ImageExportCodec::stripProcessingQuery(QString::fromLatin1(c.address)), c.expected)
        << c.address;
}

TEST(ImageExportCodec, FailureTextsNameTheirCause) {
  const struct {
    ExportFailure failure;
    const char* text;
  } cases[] = {
      {ExportFailure::network(QStringLiteral("Connection refused")),
       "下载失败（Connection refused）"},
      {ExportFailure::http(404), "下载失败（HTTP 404）"},
      {ExportFailure::notAnImage(QStringLiteral("text/html")),
       "这个地址给回来的不是图片（响应自称 text/html）"},
      {ExportFailure::notAnImage({}), "这个地址给回来的不是图片（响应自称 类型未知）"},
      {ExportFailure::encoderUnavailable(OssDownloadFormat::webp), "本机系统不支持编码为 WEBP"},
      {ExportFailure::encodeFailed(OssDownloadFormat::jpg), "转成 JPG 失败"},
      {ExportFailure::writeFailed(QStringLiteral("No space left")),
       "写入文件失败（No space left）"},
      {ExportFailure::badURL(), "图片地址不对"},
      {ExportFailure::emptyBody(), "下载回来是空的"},
      {ExportFailure::decodeFailed(), "图片解码失败"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ImageExportCodec::failureDescription(c.failure), QString::fromUtf8(c.text));
}

TEST(ImageExportCodec, FormatsReadOnlyTheirRawValues) {
  EXPECT_EQ(OssDownloadFormats::fromRawValue(QStringLiteral("webp")), OssDownloadFormat::webp);
  EXPECT_EQ(OssDownloadFormats::fromRawValue(QStringLiteral("JPG")), std::nullopt);
  EXPECT_EQ(OssDownloadFormats::fromRawValue(QStringLiteral("jpeg")), std::nullopt);
}

TEST(ImageExportCodec, PassesBytesOfTheRequestedFormatThroughUnchanged) {
  const QByteArray png = encodedImage(filledImage(8, 8, Qt::red), "png");
  const QByteArray jpeg = encodedImage(filledImage(8, 8, Qt::blue), "jpeg");
  EXPECT_EQ(std::get<QByteArray>(ImageExportCodec::encode(png, OssDownloadFormat::png)), png);
  EXPECT_EQ(std::get<QByteArray>(ImageExportCodec::encode(jpeg, OssDownloadFormat::jpg)), jpeg);
}

TEST(ImageExportCodec, ReencodesGifFromItsFirstFrame) {
  const QByteArray gif = onePixelGif();
  ASSERT_EQ(sniffImageMIME(gif), QStringLiteral("image/gif"));
  for (OssDownloadFormat format : {OssDownloadFormat::png, OssDownloadFormat::jpg}) {
    const QByteArray out = std::get<QByteArray>(ImageExportCodec::encode(gif, format));
    EXPECT_EQ(ImageExportCodec::formatForMIME(out), format);
    EXPECT_EQ(decodedExport(out).size(), QSize(1, 1));
    EXPECT_GT(decodedExport(out).pixelColor(0, 0).red(), 240);
  }
}

TEST(ImageExportCodec, JpegOfATransparentPngIsWhiteWhereItWasClear) {
  QImage image = filledImage(16, 16, Qt::transparent);
  image.setPixelColor(0, 0, Qt::black);
  const QByteArray out = std::get<QByteArray>(
      ImageExportCodec::encode(encodedImage(image, "png"), OssDownloadFormat::jpg));
  const QImage result = decodedExport(out);
  ASSERT_FALSE(result.isNull());
  EXPECT_FALSE(result.hasAlphaChannel());
  const QColor corner = result.pixelColor(15, 15);
  EXPECT_GT(corner.red(), 245);
  EXPECT_GT(corner.green(), 245);
  EXPECT_GT(corner.blue(), 245);
}

TEST(ImageExportCodec, RefusesBytesOfOtherKindsAndMissingEncoders) {
  const QByteArray tiff = encodedImage(filledImage(8, 8, Qt::red), "tiff");
  ASSERT_FALSE(tiff.isEmpty());
  EXPECT_EQ(describeExport(ImageExportCodec::encode(tiff, OssDownloadFormat::png)),
            QStringLiteral("这个地址给回来的不是图片（响应自称 类型未知）"));
  const QByteArray pngStart = encodedImage(filledImage(8, 8, Qt::red), "png").left(11);
  EXPECT_EQ(std::get<ExportFailure>(ImageExportCodec::encode(pngStart, OssDownloadFormat::jpg)),
            ExportFailure::notAnImage({}));

  const QByteArray png = encodedImage(filledImage(8, 8, Qt::red), "png");
  EXPECT_EQ(describeExport(ImageExportCodec::encode(png, OssDownloadFormat::webp, {"png", "jpeg"})),
            QStringLiteral("本机系统不支持编码为 WEBP"));
  // A PNG start whose body is garbage cannot be decoded.
  QByteArray broken = png.left(16) + QByteArray(64, 'x');
  EXPECT_EQ(std::get<ExportFailure>(ImageExportCodec::encode(broken, OssDownloadFormat::jpg)),
            ExportFailure::decodeFailed());
}

TEST(ImageExportCodec, EncodesWebpWhereTheSystemCanWriteIt) {
  if (!QImageWriter::supportedImageFormats().contains("webp")) GTEST_SKIP() << "no WebP writer";
  const QByteArray png = encodedImage(filledImage(8, 8, Qt::red), "png");
  const QByteArray out =
      std::get<QByteArray>(ImageExportCodec::encode(png, OssDownloadFormat::webp));
  EXPECT_EQ(ImageExportCodec::formatForMIME(out), OssDownloadFormat::webp);
}

class ImageExportDownload : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fake.start()); }

  ImageExportCodec::BytesResult download(const QString& path) {
    return awaitCompletion<ImageExportCodec::BytesResult>([&](auto done) {
             ImageExportCodec::downloadAsync(fake.baseURL() + path, session, done);
           })
        .value_or(ExportFailure::badURL());
  }

  FakeService fake;
  QNetworkAccessManager session;
};

TEST_F(ImageExportDownload, FetchesTheStoredImageWithoutTheDirective) {
  const QByteArray png = encodedImage(filledImage(4, 4, Qt::red), "png");
  fake.on("GET", QStringLiteral("/img/a.png"), FakeReply::raw(200, png, "image/png"));
  EXPECT_EQ(std::get<QByteArray>(
                download(QStringLiteral("/img/a.png?x-oss-process=image/resize,w_200&v=2"))),
            png);
  ASSERT_EQ(fake.requests().size(), 1);
  EXPECT_EQ(fake.requests()[0].query.toString(), QStringLiteral("v=2"));
}

TEST_F(ImageExportDownload, TellsWhyADownloadIsNoImage) {
  const QByteArray png = encodedImage(filledImage(4, 4, Qt::red), "png");
  fake.on("GET", QStringLiteral("/missing"), FakeReply::raw(404, "nope"));
  fake.on("GET", QStringLiteral("/page"),
          FakeReply::raw(200, "<html>hello page</html>", "Text/HTML; charset=utf-8"));
  fake.on("GET", QStringLiteral("/untyped"), FakeReply::raw(200, "<html>hello page</html>", ""));
  fake.on("GET", QStringLiteral("/empty"), FakeReply::raw(200, "", "image/png"));
  fake.on("GET", QStringLiteral("/short"), FakeReply::raw(200, png.left(11), "image/png"));
  EXPECT_EQ(describeExport(download(QStringLiteral("/missing"))),
            QStringLiteral("下载失败（HTTP 404）"));
  EXPECT_EQ(describeExport(download(QStringLiteral("/page"))),
            QStringLiteral("这个地址给回来的不是图片（响应自称 text/html）"));
  EXPECT_EQ(describeExport(download(QStringLiteral("/untyped"))),
            QStringLiteral("这个地址给回来的不是图片（响应自称 类型未知）"));
  EXPECT_EQ(describeExport(download(QStringLiteral("/empty"))), QStringLiteral("下载回来是空的"));
  EXPECT_EQ(std::get<ExportFailure>(download(QStringLiteral("/short"))),
            ExportFailure::notAnImage("image/png"));
}

TEST_F(ImageExportDownload, RefusesOtherSchemesWithoutSending) {
  const auto result = completionAtOnce<ImageExportCodec::BytesResult>([&](auto done) {
    ImageExportCodec::downloadAsync(QStringLiteral("file:///etc/hostname"), session, done);
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(describeExport(*result), QStringLiteral("图片地址不对"));
  EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(ImageExportDownload, ReportsATransportFailureWithItsReason) {
  fake.stop();
  const ImageExportCodec::BytesResult result = download(QStringLiteral("/img/a.png"));
  ASSERT_TRUE(std::holds_alternative<ExportFailure>(result));
  EXPECT_EQ(std::get<ExportFailure>(result).kind, ExportFailure::Kind::network);
  EXPECT_TRUE(describeExport(result).startsWith(QStringLiteral("下载失败（")));
}

TEST(ImageExportCodec, ReportsAFailureAsABubbleAndALogLineWithoutTheQuery) {
  struct Bubble {
    QString message;
    BubbleColor color;
    int seconds;
  };
  QList<Bubble> bubbles;
  const LogCapture log("ImageExport");
  ImageExportCodec::bubblePresenter = [&](const QString& message, BubbleColor color, int seconds) {
    bubbles.append({message, color, seconds});
  };
  ImageExportCodec::reportFailure(
      ExportFailure::http(403), QStringLiteral("https://oss.example.com/a.png?Signature=secret#f"));
  ImageExportCodec::bubblePresenter = nullptr;

  ASSERT_EQ(bubbles.size(), 1);
  EXPECT_EQ(bubbles[0].message, QStringLiteral("图片没保存：下载失败（HTTP 403）"));
  EXPECT_EQ(bubbles[0].color, BubbleColor::error);
  EXPECT_EQ(bubbles[0].seconds, 5);

  EXPECT_EQ(log.messages(),
            QStringList{"导出失败：下载失败（HTTP 403） url=https://oss.example.com/a.png"});
}
