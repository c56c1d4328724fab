#include "office/decks/SwissPPTXExporter.h"

#include "api/ServiceEndpoint.h"
#include "core/AppLogger.h"
#include "office/decks/DeckDesktop.h"
#include "office/decks/DeckExportFiles.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace {

// The built file is read whole; a deck stays far below this.
constexpr qint64 kMaxFileBytes = 256LL * 1024 * 1024;

QString jpegDataURL(const QImage& picture) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (picture.isNull() || !buffer.open(QIODevice::WriteOnly) ||
      !picture.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85) || bytes.isEmpty())
    return {};
  return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64());
}

}  // namespace

SwissPPTXExporter::SwissPPTXExporter(Environment env, DeckPageRef page, const QString& name,
                                   std::optional<QString> outPath, Done onDone, QObject* parent)
    : DeckSlideWalk(std::move(page), std::move(onDone), parent),
      env_(std::move(env)),
      name_(name),
      outPath_(std::move(outPath)) {}

QByteArray SwissPPTXExporter::requestBody(const QJsonArray& deck) {
  return QJsonDocument(QJsonObject{{QStringLiteral("deck"), deck}}).toJson(QJsonDocument::Compact);
}

void SwissPPTXExporter::readSlide() {
  extractSlide([this](const std::optional<QJsonObject>& read) {
    QJsonObject slide{{QStringLiteral("elements"), QJsonArray()}};
    if (read) {
      const QJsonValue elements = read->value(QStringLiteral("elements"));
      if (elements.isArray()) slide.insert(QStringLiteral("elements"), elements);
      const QJsonValue bg = read->value(QStringLiteral("bg"));
      if (bg.isString() && !bg.toString().isEmpty()) slide.insert(QStringLiteral("bg"), bg);
    }
    evaluate(QStringLiteral("window.__swissDeckHideText && window.__swissDeckHideText(true)"),
             [this, slide](const QVariant&) {
               after(hideTextDelay, [this, slide] {
                 if (!pageAlive()) return finish(false, QStringLiteral("预览已关闭"));
                 capture(slide);
               });
             });
  });
}

void SwissPPTXExporter::capture(QJsonObject slide) {
  snapshotPreviewFrame([this, slide](const QImage& picture) mutable {
    evaluate(QStringLiteral("window.__swissDeckHideText && window.__swissDeckHideText(false)"),
             [](const QVariant&) {});
    const QString background = jpegDataURL(picture);
    if (!background.isEmpty()) slide.insert(QStringLiteral("bgImage"), background);
    deck_.append(slide);
    next();
  });
}

void SwissPPTXExporter::walkDone() {
  const bool anything = std::any_of(deck_.begin(), deck_.end(), [](const QJsonValue& slide) {
    return !slide[QStringLiteral("elements")].toArray().isEmpty() ||
           !slide[QStringLiteral("bgImage")].toString().isEmpty();
  });
  if (!anything) return finish(false, QStringLiteral("页面元素为空"));
  const std::optional<QUrl> url = env_.endpoint.restURL(QStringLiteral("/api/native/ppt/export_pptx"));
  if (!url || !url->isValid()) return finish(false, QStringLiteral("服务地址无效"));
  if (env_.owned && !env_.owned()) return finish(false, QStringLiteral("账号已切换，导出已取消"));
  QNetworkRequest request(*url);
  request.setRawHeader("Content-Type", "application/json");
  env_.endpoint.applyCommonHeaders(request);
  request.setTransferTimeout(int(std::chrono::milliseconds(uploadTimeout).count()));
  QNetworkReply* reply = env_.session.post(request, requestBody(deck_));
  QPointer<SwissPPTXExporter> self(this);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
    if (received > kMaxFileBytes) reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [self, reply] {
    reply->deleteLater();
    if (self) self->answered(reply);
  });
}

void SwissPPTXExporter::answered(QNetworkReply* reply) {
  const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!code.isValid() && reply->error() != QNetworkReply::NoError)
    return finish(false, QStringLiteral("网络错误：") + reply->errorString());
  const int status = code.isValid() ? code.toInt() : -1;
  if (status == 401) return finish(false, QStringLiteral("未登录或登录已过期"));
  if (status != 200) return finish(false, QStringLiteral("服务端 ") + QString::number(status));
  // A transfer cut off after the headers (too large, timed out) leaves half a file.
  if (reply->error() != QNetworkReply::NoError)
    return finish(false, QStringLiteral("网络错误：") + reply->errorString());
  const QByteArray body = reply->readAll();
  if (body.isEmpty()) return finish(false, QStringLiteral("返回空文件"));
  if (env_.owned && !env_.owned()) {
    AppLogger::shared().log(QStringLiteral("SwissPPT"),
                            QStringLiteral("导出PPTX 的结果属于之前的账号，未保存"));
    return finish(false, QStringLiteral("账号已切换，导出已取消"));
  }
  save(body);
}

void SwissPPTXExporter::save(const QByteArray& body) {
  if (outPath_) {
    const auto failure = DeckExportFiles::writeNewFile(*outPath_, body);
    return failure ? finish(false, QStringLiteral("写入失败：") + *failure) : finish(true, {});
  }
  if (env_.downloads.isEmpty() || !QDir().mkpath(env_.downloads))
    return finish(false, QStringLiteral("找不到下载文件夹"));
  const QString path =
      DeckExportFiles::freshPath(env_.downloads, DeckExportFiles::cleanName(name_),
                                 QStringLiteral(".pptx"), QDateTime::currentSecsSinceEpoch());
  if (const auto failure = DeckExportFiles::writeNewFile(path, body))
    return finish(false, QStringLiteral("写入失败：") + *failure);
  env_.desktop.reveal(path);
  finish(true, {});
}
