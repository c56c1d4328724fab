#include "chat/engine/ImageShrink.h"
#include "chat/engine/MessageAttachment.h"

#include "support/AwaitCompletion.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr qsizetype kKeepLimit = 15 * 1024 * 1024;

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

QImage noiseImage(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) line[x] = random.generate() | 0xff000000u;
  }
  return image;
}

// A small valid PNG followed by filler up to `size` bytes: decoders stop at the image's end,
// so it stands for a large image without the cost of encoding one.
QByteArray paddedPng(qsizetype size) {
  QByteArray bytes = encoded(noiseImage(64, 48), "png");
  bytes.append(QByteArray(size - bytes.size(), '\0'));
  return bytes;
}

// A JPEG of a 48-megapixel photo's size: 192 MB decoded, above Qt's default limit of 128 MB.
const QByteArray& largePhoto() {
  static const QByteArray photo = [] {
    QImage image(8000, 6000, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    return encoded(image, "jpeg");
  }();
  return photo;
}

bool isJpeg(const QByteArray& bytes) {
  return bytes.startsWith("\xFF\xD8");
}

TEST(ImageShrink, KeepsDataUpToTheLimitAndReencodesAboveIt) {
  const QByteArray atLimit = paddedPng(kKeepLimit);
  EXPECT_EQ(ImageShrink::shrinkImageDataIfNeeded(atLimit, "image/png"), atLimit);

  const MessageAttachment shrunk =
      MessageAttachment::make({paddedPng(kKeepLimit + 1), "image/png", QStringLiteral("shot.png")});
  EXPECT_TRUE(isJpeg(shrunk.image.data));
  EXPECT_LT(shrunk.image.data.size(), 1024 * 1024);
  EXPECT_EQ(shrunk.image.mimeType, "image/jpeg");
  ASSERT_TRUE(shrunk.preview);
  EXPECT_EQ(shrunk.preview->size(), QSize(64, 48));
  EXPECT_EQ(shrunk.image.fileName, QStringLiteral("shot.jpg"));
}

TEST(ImageShrink, PassesThroughWhatIsNoImageOrCannotBeDecoded) {
  const QByteArray large = paddedPng(kKeepLimit + 1);
  const QByteArray garbage(kKeepLimit + 1, 'x');
  const struct {
    const QByteArray* data;
    const char* mimeType;
  } cases[] = {
      {&large, "IMAGE/PNG"},
      {&large, "video/mp4"},
      {&large, "application/pdf"},
      {&garbage, "image/png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageShrink::shrinkImageDataIfNeeded(*c.data, c.mimeType), *c.data) << c.mimeType;
  }
}

TEST(ImageShrink, ReturnsTheFirstTryThatFitsElseTheInput) {
  // A noise image well under every edge limit: the three first tries are the same JPEG at
  // quality 0.85, the last one is smaller at 0.7.
  const QImage image = noiseImage(300, 200);
  const QByteArray input = encoded(image, "png");
  const QByteArray first = *ImageShrink::downscaleImageData(image, 0.85, 8192);
  const QByteArray last = *ImageShrink::downscaleImageData(image, 0.7, 3072);
  ASSERT_LT(last.size(), first.size());
  const struct {
    qsizetype acceptAtMost;
    const QByteArray* expected;
  } cases[] = {
      {first.size(), &first},
      {first.size() - 1, &last},
      {last.size(), &last},
      {last.size() - 1, &input},
  };
  for (const auto& c : cases) {
    const ImageShrink::Limits limits{100, c.acceptAtMost};
    EXPECT_EQ(ImageShrink::shrinkImageDataIfNeeded(input, "image/png", limits), *c.expected)
        << c.acceptAtMost;
  }
}

TEST(ImageShrink, DownscaleNeverEnlargesAndKeepsOnePixelSides) {
  const struct {
    QSize source;
    double maxEdge;
    QSize expected;
  } cases[] = {
      {{1, 40000}, 8192, {1, 8192}},
      {{400, 300}, 8192, {400, 300}},
      {{4000, 3000}, 3072, {3072, 2304}},
      {{3, 1}, 1.5, {2, 1}},  // halves round away from zero
      {{5, 1}, 2, {2, 1}},
  };
  for (const auto& c : cases) {
    QImage source(c.source, QImage::Format_ARGB32);
    source.fill(Qt::red);
    const std::optional<QByteArray> jpeg = ImageShrink::downscaleImageData(source, 0.85, c.maxEdge);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(QImage::fromData(*jpeg).size(), c.expected)
        << c.source.width() << "x" << c.source.height();
  }
  EXPECT_FALSE(ImageShrink::downscaleImageData(QImage(), 0.85, 8192));
}

TEST(MessageAttachment, EachMadeAttachmentIsNewAndOnlyImagesGetAPreview) {
  const QByteArray png = encoded(noiseImage(8, 8), "png");
  const MessageAttachment first = MessageAttachment::make({png, "image/png", "a.png"});
  const MessageAttachment second = MessageAttachment::make({png, "image/png", "a.png"});
  EXPECT_NE(first, second);
  const MessageAttachment copy = first;
  EXPECT_EQ(copy, first);
  EXPECT_TRUE(first.preview);
  EXPECT_EQ(first.image.fileName, "a.png");

  const struct {
    QByteArray data;
    const char* mimeType;
  } noPreview[] = {{png, "IMAGE/PNG"}, {png, "video/mp4"}, {"not an image", "image/png"}};
  for (const auto& c : noPreview) {
    const MessageAttachment attachment = MessageAttachment::make({c.data, c.mimeType});
    EXPECT_FALSE(attachment.preview) << c.mimeType;
    EXPECT_EQ(attachment.image.data, c.data) << c.mimeType;
  }
}

TEST(MessageAttachment, ALargePhotoGetsAPreviewAtTheThumbnailsSizeAndIsShrunk) {
  const MessageAttachment attachment = MessageAttachment::make({largePhoto(), "image/jpeg"});
  ASSERT_TRUE(attachment.preview);
  EXPECT_EQ(attachment.preview->size(), QSize(400, 300));
  EXPECT_EQ(attachment.image.data, largePhoto());

  // Above the keep limit it is re-encoded, though decoding it whole would pass the limit.
  const ImageShrink::Limits small{largePhoto().size() - 1, largePhoto().size() - 1};
  const QByteArray shrunk = ImageShrink::shrinkImageDataIfNeeded(largePhoto(), "image/jpeg", small);
  EXPECT_NE(shrunk, largePhoto());
  QBuffer buffer;
  buffer.setData(shrunk);
  const QSize shrunkSize = QImageReader(&buffer).size();
  EXPECT_TRUE(shrunkSize.isValid() && shrunkSize.width() <= 8000 &&
              shrunkSize.width() * 3 == shrunkSize.height() * 4)
      << shrunkSize.width() << "x" << shrunkSize.height();
}

TEST(MessageAttachment, MakeInBackgroundShrinksOffTheMainThreadAndAnswersOnIt) {
  Completion<bool> onMainThread;
  auto answered = onMainThread.receiver();
  QObject context;
  MessageAttachment::makeInBackground(
      {paddedPng(2048), "image/png"}, &context,
      [answered](const MessageAttachment& attachment) {
        answered(QThread::currentThread() == QCoreApplication::instance()->thread() &&
                 isJpeg(attachment.image.data));
      },
      ImageShrink::Limits{1024, 1024 * 1024});
  ASSERT_TRUE(onMainThread.wait());
  EXPECT_TRUE(*onMainThread.value());
}

TEST(MessageAttachment, MakeInBackgroundSkipsAContextThatIsGone) {
  Completion<> delivered;
  auto context = std::make_unique<QObject>();
  MessageAttachment::makeInBackground(
      {QByteArray("pdf"), "application/pdf"}, context.get(),
      [done = delivered.receiver()](const MessageAttachment&) { done(); });
  context.reset();
  Completion<> later;
  QMetaObject::invokeMethod(QCoreApplication::instance(), later.receiver(), Qt::QueuedConnection);
  ASSERT_TRUE(later.wait());
  EXPECT_FALSE(delivered.arrived());
}

}  // namespace
