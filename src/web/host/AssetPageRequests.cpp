#include "web/host/AssetPageRequests.h"

#include "core/AbsoluteWebURL.h"
#include "core/AppLogger.h"
#include "core/AssetItem.h"
#include "core/ConfigManager.h"
#include "core/LeadingCharacters.h"
#include "core/LoggedText.h"
#include "core/OfficeEditorKind.h"
#include "state/BubbleColor.h"
#include "web/OfficeAttachmentCache.h"
#include "web/host/PagePayload.h"
#include "web/host/WebPageNeighbours.h"
#include "web/host/WebPageServices.h"

#include <QStringList>
#include <QUrl>

namespace {

// The trimmed text when it is an absolute http(s) address with a host.
std::optional<QString> normalizedHTTPURL(const std::optional<QString>& text) {
  if (!text || !absoluteWebURL(*text)) return std::nullopt;
  return *text;
}

// The payload's keys as the log shows a list: ["kind", "title"].
QString keyList(const QMap<QString, QString>& payload) {
  QStringList quoted;
  for (const QString& key : payload.keys()) quoted << u'"' + key + u'"';
  return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

void log(const QString& tag, AppLogger::Level level, const QString& message) {
  AppLogger::shared().log(tag, message, level);
}

}  // namespace

std::optional<AssetAttachRequest> AssetAttachRequest::fromPayload(
    const QMap<QString, QString>& payload) {
  const std::optional<QString> kind = trimmedPayloadValue(payload, "kind");
  const std::optional<QString> refId = trimmedPayloadValue(payload, "refId");
  if (!kind || !refId) return std::nullopt;
  AssetAttachRequest request;
  request.kind = *kind;
  request.refId = *refId;
  request.title = trimmedPayloadValue(payload, "title").value_or(*refId);
  request.thumbUrl = normalizedHTTPURL(trimmedPayloadValue(payload, "thumbUrl"));
  request.outputUrl = normalizedHTTPURL(trimmedPayloadValue(payload, "outputUrl"));
  return request;
}

QJsonObject AssetAttachRequest::itemJSON() const {
  QJsonObject item{{QStringLiteral("id"), 0},
                   {QStringLiteral("kind"), kind},
                   {QStringLiteral("refId"), refId},
                   {QStringLiteral("title"), title},
                   {QStringLiteral("attachable"), true}};
  if (thumbUrl) item.insert(QStringLiteral("thumbUrl"), *thumbUrl);
  if (outputUrl) item.insert(QStringLiteral("outputUrl"), *outputUrl);
  return item;
}

std::optional<AssetFilePreviewRequest> AssetFilePreviewRequest::fromPayload(
    const QMap<QString, QString>& payload) {
  const std::optional<QString> url = normalizedHTTPURL(trimmedPayloadValue(payload, "url"));
  if (!url) return std::nullopt;
  return AssetFilePreviewRequest{
      *url, trimmedPayloadValue(payload, "name").value_or(QStringLiteral("文件")),
      payload.value(QStringLiteral("refId")).trimmed()};
}

QJsonObject AssetFilePreviewRequest::itemJSON() const {
  return {{QStringLiteral("id"), 0},
          {QStringLiteral("kind"), QStringLiteral("file")},
          {QStringLiteral("refId"), refId.isEmpty() ? name : refId},
          {QStringLiteral("title"), name},
          {QStringLiteral("outputUrl"), url}};
}

namespace AssetPageRequests {

QString attachFileName(const AssetItem& item) {
  QString title = item.displayTitle();
  title.replace(u'/', u'_');
  QString extension;
  if (item.outputUrl) {
    const QUrl url(*item.outputUrl, QUrl::StrictMode);
    const QString last = url.isValid() ? url.path().section(u'/', -1) : QString();
    // A leading dot names a hidden file, not an extension.
    if (const qsizetype dot = last.lastIndexOf(u'.'); dot > 0) extension = last.mid(dot + 1);
  }
  if (extension.isEmpty()) extension = QStringLiteral("bin");
  return leadingCharacters(title, 40) + u'.' + extension;
}

void handleAttach(const QMap<QString, QString>& payload, const WebPageNeighbours& neighbours,
                  const QString& logTag) {
  const std::optional<AssetAttachRequest> request = AssetAttachRequest::fromPayload(payload);
  const std::optional<AssetItem> item =
      request ? AssetItem::fromJSON(request->itemJSON()) : std::nullopt;
  if (!item) {
    log(logTag, AppLogger::Level::warn,
        QStringLiteral("asset.attach 缺 kind / refId，忽略 payload键=") + keyList(payload));
    neighbours.appState->showBubble(
        QStringLiteral("这件产物没能带进对话（缺少标识），请刷新资料库后重试"), BubbleColor::error,
        3);
    return;
  }
  log(logTag, AppLogger::Level::info,
      QStringLiteral("网页请求把资料库产物带进对话 kind=") + item->kind +
          QStringLiteral(" refId=") + item->refId);
  attach(*item, neighbours);
}

void attach(const AssetItem& item, const WebPageNeighbours& neighbours) {
  if (!item.attachable) {
    neighbours.appState->showBubble(QStringLiteral("这类产物暂不支持引用到对话"),
                                    BubbleColor::warning, 3);
    return;
  }
  const QString fileName = attachFileName(item);
  neighbours.appState->closeAllCenters();
  neighbours.assets->attachToChat(item, fileName);
}

void handlePreview(const QMap<QString, QString>& payload, const WebPageServices& services,
                   const WebPageNeighbours& neighbours, const QString& logTag) {
  const std::shared_ptr<WebPageAppState> state = neighbours.appState.share();
  const auto bubble = [state](const QString& text) {
    state->showBubble(text, BubbleColor::warning, 3);
  };
  const std::optional<AssetFilePreviewRequest> request =
      AssetFilePreviewRequest::fromPayload(payload);
  const std::optional<AssetItem> item =
      request ? AssetItem::fromJSON(request->itemJSON()) : std::nullopt;
  if (!item) {
    log(logTag, AppLogger::Level::warn,
        QStringLiteral("file.preview 的 url 不是 http(s) 绝对地址，忽略"));
    state->showBubble(QStringLiteral("这个文件打不开（地址不对）"), BubbleColor::error, 3);
    return;
  }
  log(logTag, AppLogger::Level::info,
      QStringLiteral("网页请求原生预览 name=") + LoggedText::path(request->name));
  const ConfigManager& config = *services.config;
  const QString scope = WebPageServices::accountScope(config);
  const QUrl url(request->url, QUrl::StrictMode);
  std::optional<QString> kind = officeEditorKind(request->name);
  if (!kind && url.isValid()) kind = officeEditorKind(url.path());
  if (!kind || !url.isValid() || !services.downloads) {
    neighbours.assets->preview(*item);
    return;
  }
  // An office file known only by its address keeps the address's extension, so the editor
  // can tell what the copy is.
  QString name = request->name;
  if (!officeEditorKind(name)) name += u'.' + url.path().section(u'.', -1);
  services.downloads->file(
      url, name, request->refId, scope, kOfficePreviewLimit,
      [config = &config, files = neighbours.chatFiles.share(), state, bubble, scope](
          const std::optional<QString>& path, const QString& error) {
        if (!path) return bubble(error);
        if (WebPageServices::accountScope(*config) != scope || !state->isAuthenticated())
          return bubble(QStringLiteral("账号或企业已变化，请重新打开文件"));
        // No editor takes it: nothing opens.
        files->openOffice(*path, [bubble](const QString& failure) {
          if (!failure.isEmpty()) bubble(failure);
        });
      });
}

}  // namespace AssetPageRequests
