#include "web/host/ChatImageAttach.h"

#include "core/AbsoluteWebURL.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "platform/FinishedReplyBody.h"
#include "platform/ReplySizeCap.h"
#include "state/BubbleColor.h"
#include "ui/SniffImageMIME.h"
#include "web/host/EmbeddedWebHost.h"
#include "web/host/WebPageNeighbours.h"
#include "web/host/WebPageServices.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>

namespace ChatImageAttach {

namespace {

QString tooLarge(qint64 bytes) {
  return QStringLiteral("图太大（%1MB）").arg(bytes / 1048576);
}

QString withoutQuery(const QUrl& url) {
  return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

Fetched failed(const QString& reason) {
  return Fetched{{}, {}, reason};
}

Fetched readReply(QNetworkReply* reply) {
  if (ReplySizeCap::failure(reply)) {
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    return failed(tooLarge(std::max(announced, kMaxBytes + 1)));
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (reply->error() != QNetworkReply::NoError && !status.isValid())
    return failed(QStringLiteral("下载失败（") + reply->errorString() + QStringLiteral("）"));
  if (status.toInt() != 200)
    return failed(QStringLiteral("下载失败（HTTP ") + QString::number(status.toInt()) +
                  QStringLiteral("）"));
  const QByteArray bytes = finishedReplyBody(reply);
  if (bytes.isEmpty()) return failed(QStringLiteral("下载回来是空的"));
  if (bytes.size() > kMaxBytes) return failed(tooLarge(bytes.size()));
  const std::optional<QString> mime = sniffImageMIME(bytes);
  if (!mime) {
    const QString declared = reply->header(QNetworkRequest::ContentTypeHeader)
                                 .toString()
                                 .section(QLatin1Char(';'), 0, 0)
                                 .trimmed()
                                 .toLower();
    return failed(QStringLiteral("这个地址给回来的不是图片（响应自称 ") +
                  (declared.isEmpty() ? QStringLiteral("类型未知") : declared) +
                  QStringLiteral("）"));
  }
  return Fetched{bytes, *mime, std::nullopt};
}

}  // namespace

std::optional<QUrl> imageAddress(const QString& text) {
  return absoluteWebURL(text.trimmed());
}

void fetch(QNetworkAccessManager& network, const QUrl& url, QObject* context,
           std::function<void(const Fetched&)> done) {
  QNetworkRequest request(url);
  request.setTransferTimeout(20000);
  QNetworkReply* reply = network.get(request);
  ReplySizeCap::apply(reply, kMaxBytes);
  QObject::connect(reply, &QNetworkReply::finished, context, [reply, done = std::move(done)] {
    reply->deleteLater();
    done(readReply(reply));
  });
}

QString fileName(const QUrl& url, const QString& mime) {
  const QString last = url.fileName();
  if (last.contains(QLatin1Char('.')) && last != QLatin1String(".")) {
    // The page names the file; only its bare name is kept.
    const QString bare = EmbeddedWebHost::safeDownloadName(last);
    if (bare.contains(QLatin1Char('.'))) return bare;
  }
  QString extension = QStringLiteral("png");
  if (mime == QLatin1String("image/jpeg")) extension = QStringLiteral("jpg");
  if (mime == QLatin1String("image/webp")) extension = QStringLiteral("webp");
  if (mime == QLatin1String("image/gif")) extension = QStringLiteral("gif");
  return QStringLiteral("design-result.") + extension;
}

void handle(const QMap<QString, QString>& payload, EmbeddedWebHost& host,
            const WebPageServices& services, const WebPageNeighbours& neighbours) {
  const auto log = [tag = host.site().logTag](const QString& message, AppLogger::Level level) {
    AppLogger::shared().log(tag, message, level);
  };
  const std::shared_ptr<WebPageAppState> state = neighbours.appState.share();
  const auto bubble = [state](const QString& message) {
    state->showBubble(message, BubbleColor::error, 3);
  };
  const std::optional<QUrl> url = imageAddress(payload.value(QStringLiteral("url")));
  if (!url) {
    log(QStringLiteral("chat.attach 的 url 不是 http(s) 绝对地址，忽略"), AppLogger::Level::warn);
    bubble(QStringLiteral("这张图带不进对话（地址不对）"));
    return;
  }
  log(QStringLiteral("网页请求把图带进对话 host=") +
          (url->host().isEmpty() ? QStringLiteral("-") : url->host()) + QStringLiteral(" path=") +
          url->path(),
      AppLogger::Level::info);
  state->closeAllCenters();
  const QPointer<QObject> context(&host);
  const auto disowned = [config = services.config, owner = services.config->ownerStamp(), log] {
    if (config->ownsWork(owner)) return false;
    log(QStringLiteral("chat.attach 取图期间账号或租户已变化，丢弃"), AppLogger::Level::info);
    return true;
  };
  auto attach = [state, network = services.network, url = *url, log, bubble, context,
                 disowned](bool haveSession) {
    if (disowned()) return;
    if (!haveSession) {
      bubble(QStringLiteral("新建会话失败，这张图没带进对话"));
      log(QStringLiteral("chat.attach 中止：建会话失败且当前无会话"), AppLogger::Level::warn);
      return;
    }
    if (!network || !context) return;
    fetch(*network, url, context, [state, url, log, bubble, disowned](const Fetched& fetched) {
      if (disowned()) return;
      if (fetched.failure) {
        bubble(QStringLiteral("这张图没带进对话：") + *fetched.failure);
        log(QStringLiteral("chat.attach 取图失败：") + *fetched.failure + QStringLiteral(" url=") +
                withoutQuery(url),
            AppLogger::Level::warn);
        return;
      }
      MessageImage image;
      image.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
      image.data = fetched.bytes;
      image.mimeType = fetched.mime;
      image.fileName = fileName(url, fetched.mime);
      image.ossUrl = url.toString(QUrl::FullyEncoded);
      state->appendAttachment(image);
      log(QStringLiteral("已把结果图带进对话 name=%1 mime=%2 bytes=%3")
              .arg(*image.fileName, image.mimeType)
              .arg(image.data.size()),
          AppLogger::Level::info);
    });
  };
  neighbours.chat->ensureChatSession(std::move(attach));
}

}  // namespace ChatImageAttach
