// The asset library's part in what pages hand the app, until its own service lands: the chat
// session an attachment goes to, the attachment itself, and a preview of remote files.
#include "app/AppServices.h"
#include "app/IngestService.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/sessions/ConversationService.h"
#include "core/AppLogger.h"
#include "core/AssetItem.h"
#include "state/AppState.h"
#include "web/AssetPageRequests.h"
#include "web/OfficeAttachmentCache.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QUrl>
#include <QUuid>

namespace Wiring {

namespace {

const QString kAssetTag = QStringLiteral("AssetLibrary");
// A previewed file that is not an office file; the same cap as a chat attachment's.
constexpr qint64 kPreviewLimit = 83886080;

void assetLog(const QString& message) {
  AppLogger::shared().log(kAssetTag, message, AppLogger::Level::info);
}

// The type an attachment is handed over with while no thumbnail is fetched for it.
QString attachmentMime(const AssetItem& item, const QString& fileName) {
  if (!isImageLikeAsset(item.kind, item.thumbUrl)) {
    const QString mime = IngestService::mimeType(fileName);
    return mime.startsWith(QLatin1String("image/")) ? QStringLiteral("application/octet-stream")
                                                    : mime;
  }
  const QString source =
      item.thumbUrl && !item.thumbUrl->isEmpty() ? *item.thumbUrl : item.outputUrl.value_or("");
  const QString mime = IngestService::mimeType(QUrl(source).path().section(u'/', -1));
  return mime.startsWith(QLatin1String("image/")) ? mime : QStringLiteral("image/png");
}

// Files the desktop's viewer may show: pictures, sound, video, PDF and plain text, judged by
// their content and name. Nothing a page hands over is ever run.
bool viewableOnDesktop(const QString& path) {
  const QString mime = QMimeDatabase().mimeTypeForFile(path).name();
  if (mime == QLatin1String("image/svg+xml")) return false;
  return mime.startsWith(QLatin1String("image/")) || mime.startsWith(QLatin1String("audio/")) ||
         mime.startsWith(QLatin1String("video/")) || mime == QLatin1String("application/pdf") ||
         mime == QLatin1String("text/plain");
}

}  // namespace

std::function<void(std::function<void(bool)>)> assetChatSession(AppServices& services) {
  WebSocketChatService& engine = services.chatEngine();
  ConversationService& conversations = services.conversations();
  return [&engine, &conversations](std::function<void(bool)> done) {
    const std::optional<QString> current = engine.currentSessionId();
    if (current && engine.messages().isEmpty()) return done(true);
    // Written before the request, whose answer may come at once when nobody is signed in.
    assetLog(QStringLiteral("引用前开会话（原因：") +
             (current ? QStringLiteral("原会话已有 %1 条消息").arg(engine.messages().size())
                      : QStringLiteral("当前没有会话")) +
             QStringLiteral("）"));
    conversations.createConversation(
        std::nullopt, std::nullopt,
        [done = std::move(done), had = current.has_value()](
            const std::optional<Conversation>& made) { done(made.has_value() || had); });
  };
}

AssetLibraryAccess assetLibraryAccess(AppServices& services, OfficeAttachmentCache& cache,
                                      std::function<QString()> accountScope) {
  AppState& state = services.state();
  AssetLibraryAccess access;
  access.attachToChat = [&state, session = assetChatSession(services)](const AssetItem& item,
                                                                       const QString& fileName) {
    session([&state, item, fileName](bool ready) {
      if (!ready) {
        state.showBubble(QStringLiteral("新建会话失败，这次引用没挂上"), BubbleColor::error, 3);
        assetLog(QStringLiteral("引用中止：建会话失败且当前无会话 refId=") + item.refId);
        return;
      }
      MessageImage image;
      image.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
      image.mimeType = attachmentMime(item, fileName);
      image.fileName = fileName;
      image.ossUrl = item.outputUrl;
      image.assetRef = AssetRefID{item.kind, item.refId};
      QList<MessageImage> images = state.pendingChatAttachments();
      images.append(image);
      state.setPendingChatAttachments(images);
      assetLog(QStringLiteral("已引用到对话 kind=") + item.kind + QStringLiteral(" refId=") +
               item.refId + QStringLiteral(" thumb=0B"));
    });
  };
  // No in-app asset viewer yet: the file is copied once per account, like a chat attachment,
  // and shown by the desktop's viewer when it is a kind that only shows.
  access.preview = [&state, cache = QPointer<OfficeAttachmentCache>(&cache),
                    accountScope](const AssetItem& item) {
    const QUrl url(item.outputUrl.value_or(QString()), QUrl::StrictMode);
    if (!item.outputUrl || !url.isValid() || !cache) {
      state.showBubble(QStringLiteral("产物文件地址暂时取不到"), BubbleColor::warning, 3);
      return;
    }
    const QString scope = accountScope();
    cache->file(
        url, item.title, item.refId, scope, kPreviewLimit,
        [&state, accountScope, scope](const std::optional<QString>& path, const QString& error) {
          if (!path) return state.showBubble(error, BubbleColor::warning, 3);
          if (accountScope() != scope || !state.isAuthenticated())
            return state.showBubble(QStringLiteral("账号或企业已变化，请重新打开文件"),
                                    BubbleColor::warning, 3);
          if (!viewableOnDesktop(*path))
            return state.showBubble(QStringLiteral("这类产物暂不支持在客户端打开"),
                                    BubbleColor::warning, 3);
          QDesktopServices::openUrl(QUrl::fromLocalFile(*path));
        });
  };
  return access;
}

}  // namespace Wiring
