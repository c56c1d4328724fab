#include "chat/engine/MessageAttachment.h"

#include "chat/engine/ImageDecode.h"
#include "chat/engine/ThinkingStep.h"
#include "core/Background.h"

MessageAttachment MessageAttachment::make(const Source& source, const ImageShrink::Limits& limits) {
  MessageAttachment attachment;
  attachment.image.id = ThinkingStep::newId();
  attachment.image.data =
      ImageShrink::shrinkImageDataIfNeeded(source.data, source.mimeType, limits);
  attachment.image.mimeType = source.mimeType;
  attachment.image.fileName = source.fileName;
  // A re-encoded image is JPEG now; its type and name say so, or the service and the
  // receiver would read the bytes as the old format.
  if (attachment.image.data.constData() != source.data.constData() &&
      attachment.image.data != source.data) {
    attachment.image.mimeType = QStringLiteral("image/jpeg");
    if (source.fileName && !source.fileName->isEmpty()) {
      const qsizetype dot = source.fileName->lastIndexOf(QLatin1Char('.'));
      attachment.image.fileName =
          (dot > 0 ? source.fileName->left(dot) : *source.fileName) + QStringLiteral(".jpg");
    }
  }
  attachment.image.localPath = source.localPath;
  attachment.image.ossUrl = source.ossUrl;
  attachment.image.remoteSize = source.remoteSize;
  if (source.mimeType.startsWith(QLatin1String("image/"))) {
    QImage preview = ImageDecode::decodeFitting(attachment.image.data, ImageDecode::previewEdge);
    if (!preview.isNull()) attachment.preview = std::move(preview);
  }
  attachment.assetRef = source.assetRef;
  attachment.rowAnchor = source.rowAnchor;
  return attachment;
}

void MessageAttachment::makeInBackground(const Source& source, QObject* context,
                                         std::function<void(MessageAttachment)> done,
                                         const ImageShrink::Limits& limits) {
  // Images are decoded for their preview off the main thread too: a photo takes tens of
  // milliseconds.
  if (!source.mimeType.startsWith(QLatin1String("image/"))) {
    MessageAttachment attachment = make(source, limits);
    postToMain(context, [done = std::move(done), attachment] { done(attachment); });
    return;
  }
  runInBackground(
      BackgroundPool::ui, context, [source, limits] { return make(source, limits); },
      std::move(done));
}
