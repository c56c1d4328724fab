#include "features/assets/AssetLibraryService.h"

#include "api/ServiceEndpoint.h"
#include "chat/engine/ImageShrink.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/ServiceReplyBody.h"
#include "features/assets/AssetFetch.h"
#include "platform/FinishedReplyBody.h"
#include "platform/PlainWebRequest.h"
#include "platform/ReplySizeCap.h"
#include "state/AppState.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUuid>

namespace {

void libraryLog(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(QStringLiteral("AssetLibrary"), message, level);
}

// Transport failures have no HTTP status; a reply without one counts as status 0.
bool isTransportFailure(QNetworkReply* reply) {
  return !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
         reply->error() != QNetworkReply::NoError;
}

int statusOf(QNetworkReply* reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

void appendOptional(ServiceURLQuery& query, const QString& name,
                    const std::optional<QString>& value) {
  if (value) query.append({name, *value});
}

std::optional<QString> nonEmpty(const QString& value) {
  if (value.isEmpty()) return std::nullopt;
  return value;
}

}  // namespace

AssetLibraryService::AssetLibraryService(ServiceEndpoint& endpoint, QNetworkAccessManager& network,
                                         const ConfigManager& config, AppState& state,
                                         QObject* parent)
    : QObject(parent), endpoint_(endpoint), network_(network), config_(config), state_(state) {}

// ---- Loading ---------------------------------------------------------------------------------

void AssetLibraryService::reload() {
  ++generation_;
  page_ = 1;
  setLoading(true);
  setErrorMessage(std::nullopt);
  fetchPage(false, generation_);
  fetchSummary(generation_);
  fetchFolders(generation_);
}

void AssetLibraryService::resetForTenantSwitch() {
  ++generation_;
  setItems({});
  setCounts({});
  setCategories({});
  setFolders({});
  setUnfiledCount(0);
  setSelectedFolder(AssetFolderFilter::all());
  setTotal(0);
  setSummaryTotal(0);
  setUsage(std::nullopt);
  setHasMore(false);
  setErrorMessage(std::nullopt);
  page_ = 1;
  reload();
}

void AssetLibraryService::loadMore() {
  if (loading() || loadingMore() || !hasMore()) return;
  ++page_;
  setLoadingMore(true);
  fetchPage(true, generation_);
}

QNetworkReply* AssetLibraryService::send(const QUrl& url) {
  QNetworkRequest request(url);
  request.setTransferTimeout(requestTimeoutMs);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  endpoint_.applyCommonHeaders(request);
  return network_.get(request);
}

bool AssetLibraryService::isCurrent(qint64 generation, const OwnerStamp& owner) const {
  return generation == generation_ && config_.ownsWork(owner);
}

void AssetLibraryService::fetchPage(bool append, qint64 generation) {
  const QString keywordText = keyword().trimmed();
  ServiceURLQuery query{{QStringLiteral("current"), QString::number(page_)},
                        {QStringLiteral("size"), QString::number(pageSize)}};
  appendOptional(query, QStringLiteral("kind"), nonEmpty(selectedKind()));
  appendOptional(query, QStringLiteral("folderId"), selectedFolder().queryValue());
  query.append({QStringLiteral("sort"), sortKey()});
  appendOptional(query, QStringLiteral("keyword"), nonEmpty(keywordText));
  const std::optional<QUrl> url = endpoint_.restURL(QStringLiteral("/client/assets"), query);
  if (!url) {
    setLoading(false);
    setLoadingMore(false);
    setErrorMessage(QStringLiteral("请求地址拼装失败"));
    return;
  }
  const OwnerStamp owner = config_.ownerStamp();
  QNetworkReply* reply = send(*url);
  connect(reply, &QNetworkReply::finished, this, [this, reply, append, generation, owner] {
    reply->deleteLater();
    if (!isCurrent(generation, owner)) return;
    if (isTransportFailure(reply)) {
      pageFailed(append, QStringLiteral("网络错误：") + reply->errorString());
      return;
    }
    const int status = statusOf(reply);
    const QByteArray body = reply->readAll();
    if (status == 404 && selectedFolder().which == AssetFolderFilter::Case::folder) {
      // The folder is gone: the whole library instead.
      setSelectedFolder(AssetFolderFilter::all());
      (this->*(append ? &AssetLibraryService::setLoadingMore : &AssetLibraryService::setLoading))(
          false);
      reload();
      return;
    }
    if (status != 200) {
      pageFailed(append, ServiceReplyBody::failureText(body).value_or(
                             QStringLiteral("加载失败（HTTP %1）").arg(status)));
      return;
    }
    const std::optional<QJsonObject> data = ServiceReplyBody::dataObject(body);
    const std::optional<QList<QJsonObject>> records =
        data ? JsonRead::objectList(data->value(QStringLiteral("records"))) : std::nullopt;
    if (!records) {
      pageFailed(append, QStringLiteral("返回体不是预期结构"));
      return;
    }
    QList<AssetItem> read;
    for (const QJsonObject& record : *records)
      if (std::optional<AssetItem> item = AssetItem::fromJSON(record)) read.append(*item);
    if (const qsizetype skipped = records->size() - read.size())
      libraryLog(QStringLiteral("有 %1 条记录解析失败").arg(skipped), AppLogger::Level::warn);
    const qint64 pages = JsonRead::integer(*data, QStringLiteral("pages")).value_or(0);
    setItems(append ? items() + read : read);
    setTotal(JsonRead::integer(*data, QStringLiteral("total")).value_or(0));
    setHasMore(page_ < pages);
    (this->*(append ? &AssetLibraryService::setLoadingMore : &AssetLibraryService::setLoading))(
        false);
    libraryLog(
        QStringLiteral("列表 kind=") +
        (selectedKind().isEmpty() ? QStringLiteral("all") : selectedKind()) +
        QStringLiteral(" page=%1 收到=%2 total=%3").arg(page_).arg(read.size()).arg(total()));
  });
}

void AssetLibraryService::pageFailed(bool append, const QString& message) {
  (this->*(append ? &AssetLibraryService::setLoadingMore : &AssetLibraryService::setLoading))(
      false);
  setErrorMessage(message);
  if (append) page_ = std::max(1, page_ - 1);
  libraryLog(QStringLiteral("加载失败：") + message, AppLogger::Level::warn);
}

void AssetLibraryService::fetchSummary(qint64 generation) {
  ServiceURLQuery query;
  appendOptional(query, QStringLiteral("keyword"), nonEmpty(keyword().trimmed()));
  appendOptional(query, QStringLiteral("folderId"), selectedFolder().queryValue());
  sendQuiet(QStringLiteral("/client/assets/summary"), query, generation,
            [this](QNetworkReply* reply) {
              // The status is not examined: a reply with a data object counts.
              if (const std::optional<QJsonObject> data =
                      ServiceReplyBody::dataObject(finishedReplyBody(reply)))
                applySummary(*data);
            });
}

void AssetLibraryService::sendQuiet(const QString& path, const ServiceURLQuery& query,
                                    qint64 generation, std::function<void(QNetworkReply*)> apply) {
  const std::optional<QUrl> url = endpoint_.restURL(path, query);
  if (!url) return;
  const OwnerStamp owner = config_.ownerStamp();
  QNetworkReply* reply = send(*url);
  connect(reply, &QNetworkReply::finished, this, [this, reply, generation, owner, apply] {
    reply->deleteLater();
    if (!isCurrent(generation, owner) || isTransportFailure(reply)) return;
    apply(reply);
  });
}

void AssetLibraryService::applySummary(const QJsonObject& data) {
  setUsage(AssetUsage::fromJSON(data));
  const std::optional<qint64> totalValue = JsonRead::integer(data, QStringLiteral("total"));
  if (const auto list = JsonRead::objectList(data.value(QStringLiteral("categories")))) {
    QList<AssetCategory> read;
    for (const QJsonObject& each : *list)
      if (auto category = AssetCategory::fromJSON(each)) read.append(*category);
    if (read.isEmpty()) return;
    AssetCounts counted;
    qint64 sum = 0;
    // A repeated key keeps its first count.
    for (const AssetCategory& category : read) {
      if (!counted.contains(category.key)) counted.insert(category.key, category.count);
      sum += category.count;
    }
    setCategories(read);
    setCounts(counted);
    setSummaryTotal(totalValue.value_or(sum));
    return;
  }
  const std::optional<QJsonObject> countsObject = JsonRead::object(data, QStringLiteral("counts"));
  if (!countsObject) return;
  AssetCounts counted;
  qint64 sum = 0;
  for (auto it = countsObject->begin(); it != countsObject->end(); ++it) {
    const std::optional<qint64> count = JsonRead::integer(it.value());
    if (!count) return;  // "an object of integers" only
    counted.insert(it.key(), *count);
    sum += *count;
  }
  libraryLog(QStringLiteral("服务端没下发 categories，左栏顺序退回端内默认"),
             AppLogger::Level::warn);
  QList<AssetCategory> defaults;
  for (const AssetKind kind : AssetKinds::all()) {
    const QString key = AssetKinds::raw(kind);
    defaults.append({key, assetKindLabel(key), counted.value(key, 0)});
  }
  setCounts(counted);
  setSummaryTotal(totalValue.value_or(sum));
  setCategories(defaults);
}

void AssetLibraryService::fetchFolders(qint64 generation) {
  ServiceURLQuery query;
  appendOptional(query, QStringLiteral("kind"), nonEmpty(selectedKind()));
  appendOptional(query, QStringLiteral("keyword"), nonEmpty(keyword().trimmed()));
  sendQuiet(
      QStringLiteral("/client/assets/folders"), query, generation, [this](QNetworkReply* reply) {
        const std::optional<QJsonObject> data =
            statusOf(reply) == 200 ? ServiceReplyBody::dataObject(finishedReplyBody(reply))
                                   : std::nullopt;
        const std::optional<QList<QJsonObject>> list =
            data ? JsonRead::objectList(data->value(QStringLiteral("folders"))) : std::nullopt;
        if (!list) {
          libraryLog(QStringLiteral("文件夹列表没拿到（保留上一次那份）"), AppLogger::Level::warn);
          return;
        }
        QList<AssetFolder> read;
        for (const QJsonObject& each : *list)
          if (auto folder = AssetFolder::fromJSON(each)) read.append(*folder);
        setFolders(read);
        setUnfiledCount(JsonRead::integer(*data, QStringLiteral("unfiledCount")).value_or(0));
      });
}

// ---- Links -----------------------------------------------------------------------------------

std::optional<QUrl> AssetLibraryService::webURL(const AssetItem& item) const {
  if (item.kind == QLatin1String("doc")) {
    QUrl base(config_.docWebBaseURL(), QUrl::StrictMode);
    const std::optional<QUrl> valid = AssetFetch::webAddress(config_.docWebBaseURL());
    // The reference id is one path segment, never a way to another path.
    if (!valid || item.refId.isEmpty() || item.refId.contains(u'/') ||
        item.refId == QLatin1String(".") || item.refId == QLatin1String(".."))
      return std::nullopt;
    base.setPath(QStringLiteral("/d/") + item.refId, QUrl::DecodedMode);
    return base.isValid() ? std::optional<QUrl>(base) : std::nullopt;
  }
  if (item.kind == QLatin1String("report"))
    return endpoint_.restURLForId(QStringLiteral("/r/"), item.refId);
  if (AssetKinds::isFileBacked(item.kind)) return AssetFetch::webAddress(item.outputUrl);
  return std::nullopt;
}

std::optional<QString> AssetLibraryService::noLinkReason(const AssetItem& item) const {
  if (webURL(item)) return std::nullopt;
  if (item.kind == QLatin1String("canvas")) return QStringLiteral("画布没有可分享的网址");
  if (AssetKinds::isFileBacked(item.kind)) return QStringLiteral("产物文件地址暂时取不到");
  return QStringLiteral("这类产物没有可打开的网址");
}

std::optional<QUrl> AssetLibraryService::linkOrWarn(const AssetItem& item,
                                                    const QString& fallback) {
  const std::optional<QUrl> url = webURL(item);
  if (!url) state_.showBubble(noLinkReason(item).value_or(fallback), BubbleColor::warning, 3);
  return url;
}

void AssetLibraryService::logLinkAction(const QString& action, const AssetItem& item, bool ok) {
  libraryLog(action + QStringLiteral(" kind=") + item.kind + QStringLiteral(" refId=") +
             item.refId + QStringLiteral(" ok=") +
             (ok ? QStringLiteral("true") : QStringLiteral("false")));
}

void AssetLibraryService::openInBrowser(const AssetItem& item) {
  const std::optional<QUrl> url = linkOrWarn(item, QStringLiteral("没有可打开的网址"));
  if (!url) return;
  const bool ok = QDesktopServices::openUrl(*url);
  if (!ok) state_.showBubble(QStringLiteral("系统没能拉起浏览器"), BubbleColor::warning, 3);
  logLinkAction(QStringLiteral("在浏览器打开"), item, ok);
}

void AssetLibraryService::copyLink(const AssetItem& item) {
  const std::optional<QUrl> url = linkOrWarn(item, QStringLiteral("没有可复制的链接"));
  if (!url) return;
  const QString text = url->toString(QUrl::FullyEncoded);
  QClipboard* clipboard = QGuiApplication::clipboard();
  bool ok = clipboard != nullptr;
  if (ok) {
    clipboard->clear();
    clipboard->setText(text);
    ok = clipboard->text() == text;
  }
  if (ok)
    state_.showBubble(QStringLiteral("链接已复制"), BubbleColor::success, 3);
  else
    state_.showBubble(QStringLiteral("复制失败，请重试"), BubbleColor::warning, 3);
  logLinkAction(QStringLiteral("复制链接"), item, ok);
}

// ---- Attaching -------------------------------------------------------------------------------

void AssetLibraryService::ensureChatSession(std::function<void(bool)> done) {
  AssetLibraryNeighbours& chat = *neighbours_;
  const std::optional<QString> current = chat.currentSessionId();
  const int messages = chat.currentMessageCount();
  if (current && messages == 0) return done(true);
  // Written before the request, whose answer may come at once.
  libraryLog(QStringLiteral("引用前开会话（原因：") +
             (current ? QStringLiteral("原会话已有 %1 条消息").arg(messages)
                      : QStringLiteral("当前没有会话")) +
             QStringLiteral("）"));
  chat.createSession(
      [self = QPointer(this), done = std::move(done), had = current.has_value()](bool created) {
        // The completion never runs inside the call that asked for it.
        QTimer::singleShot(0, self, [done, ready = created || had] { done(ready); });
      });
}

void AssetLibraryService::attachToChat(const AssetItem& item, const QString& fileName,
                                       const QString& kind, const QString& refId) {
  const OwnerStamp owner = config_.ownerStamp();
  const auto owned = [owner](const AssetLibraryService& service) {
    return service.config_.ownsWork(owner);
  };
  ensureChatSession(guarded(this, owned, [this, item, fileName, kind, refId](bool ready) {
    attachAfterSession(ready, item, fileName, kind, refId);
  }));
}

void AssetLibraryService::attachAfterSession(bool ready, const AssetItem& item,
                                             const QString& fileName, const QString& kind,
                                             const QString& refId) {
  if (!ready) {
    state_.showBubble(QStringLiteral("新建会话失败，这次引用没挂上"), BubbleColor::error, 3);
    libraryLog(QStringLiteral("引用中止：建会话失败且当前无会话 refId=") + refId);
    return;
  }
  performAttach(item, fileName, kind, refId);
}

void AssetLibraryService::performAttach(const AssetItem& item, const QString& fileName,
                                        const QString& kind, const QString& refId) {
  const OwnerStamp owner = config_.ownerStamp();
  // A sign-out or a tenant switch meanwhile: the item belonged to the account before.
  const auto owned = [owner](const AssetLibraryService& service) {
    return service.config_.ownsWork(owner);
  };
  fetchAttachmentPayload(
      item, fileName, guarded(this, owned, [this, item, fileName, kind, refId](Payload payload) {
        MessageImage image;
        image.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        image.data = ImageShrink::shrinkImageDataIfNeeded(payload.data, payload.mimeType);
        image.mimeType = payload.mimeType;
        image.fileName = fileName;
        image.ossUrl = item.outputUrl;
        image.assetRef = AssetRefID{kind, refId};
        QList<MessageImage> images = state_.pendingChatAttachments();
        images.append(image);
        state_.setPendingChatAttachments(images);
        libraryLog(QStringLiteral("已引用到对话 kind=") + kind + QStringLiteral(" refId=") + refId +
                   QStringLiteral(" thumb=%1B").arg(payload.data.size()));
        Q_EMIT attached(refId);
      }));
}

void AssetLibraryService::fetchAttachmentPayload(const AssetItem& item, const QString& fileName,
                                                 std::function<void(Payload)> done) {
  const QString byName = neighbours_->mimeType(fileName);
  const auto later = [this, done](Payload payload) {
    QTimer::singleShot(0, this, [done, payload] { done(payload); });
  };
  if (!isImageLikeAsset(item.kind, item.thumbUrl)) {
    later({{},
           byName.startsWith(QLatin1String("image/")) ? QStringLiteral("application/octet-stream")
                                                      : byName});
    return;
  }
  const std::optional<QString> source =
      item.thumbUrl && !item.thumbUrl->isEmpty() ? item.thumbUrl : item.outputUrl;
  // Only web addresses are fetched.
  const std::optional<QUrl> url = AssetFetch::webAddress(source);
  if (!url) {
    later({{}, QStringLiteral("image/png")});
    return;
  }
  const QString bySource = neighbours_->mimeType(url->path().section(u'/', -1));
  const QString mime =
      bySource.startsWith(QLatin1String("image/")) ? bySource : QStringLiteral("image/png");
  QNetworkRequest request = plainWebRequest(*url);
  // The reference goes out without its thumbnail rather than wait on a stalled host.
  request.setTransferTimeout(requestTimeoutMs);
  QNetworkReply* reply = network_.get(request);
  ReplySizeCap::apply(reply, ReplySizeCap::imageMaxBytes);
  connect(reply, &QNetworkReply::finished, this, [reply, mime, refId = item.refId, done] {
    reply->deleteLater();
    if (isTransportFailure(reply)) {
      libraryLog(QStringLiteral("缩略图取不到（不影响引用）refId=") + refId +
                 QStringLiteral(" err=") + reply->errorString());
      return done({{}, mime});
    }
    const QByteArray body = statusOf(reply) == 200 ? reply->readAll() : QByteArray();
    done({body, mime});
  });
}
