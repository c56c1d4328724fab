#include "chat/engine/MessageAttachment.h"

#include "chat/engine/ThinkingStep.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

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
    QImage preview = QImage::fromData(attachment.image.data);
    if (!preview.isNull()) attachment.preview = std::move(preview);
  }
  attachment.assetRef = source.assetRef;
  attachment.rowAnchor = source.rowAnchor;
  return attachment;
}

void MessageAttachment::makeInBackground(const Source& source, QObject* context,
                                         std::function<void(MessageAttachment)> done,
                                         const ImageShrink::Limits& limits) {
  // Posted to the application object, which outlives every context; the guard is read only
  // there, on the main thread, so a context deleted meanwhile is never called.
  QPointer<QObject> guard(context);
  auto deliver = [guard, done = std::move(done)](MessageAttachment attachment) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, done, attachment = std::move(attachment)]() {
          if (guard) done(attachment);
        },
        Qt::QueuedConnection);
  };
  if (!ImageShrink::needsShrinking(source.data, source.mimeType, limits)) {
    deliver(make(source, limits));
    return;
  }
  QThreadPool::globalInstance()->start(
      [source, limits, deliver = std::move(deliver)]() { deliver(make(source, limits)); });
}
