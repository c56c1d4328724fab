#include "web/host/ChatFileOpen.h"

#include "core/ConfigManager.h"
#include "core/KeychainManager.h"
#include "core/OfficeEditorKind.h"
#include "web/OfficeAttachmentCache.h"
#include "web/host/AssetPageRequests.h"
#include "web/host/WebPageNeighbours.h"
#include "web/host/WebPageServices.h"

#include <QJsonObject>
#include <QUrl>

QJsonObject chatFileResult(const QString& requestId, const QString& error) {
  QJsonObject result{
      {QStringLiteral("requestId"), requestId},
      {QStringLiteral("ok"), error.isEmpty() ? QStringLiteral("true") : QStringLiteral("false")}};
  if (!error.isEmpty()) result.insert(QStringLiteral("error"), error);
  return result;
}

void openChatFile(const QMap<QString, QString>& payload, const WebPageServices& services,
                  const WebPageNeighbours& neighbours,
                  std::function<void(const QJsonObject& answer)> answer) {
  const QString requestId = payload.value(QStringLiteral("requestId"));
  const QString sessionId = payload.value(QStringLiteral("sessionId"));
  const auto reply = [answer, requestId](const QString& error) {
    answer(chatFileResult(requestId, error));
  };
  const std::shared_ptr<WebPageChatFiles> files = neighbours.chatFiles.share();
  const ConfigManager* config = services.config;
  const KeychainManager* keychain = services.keychain;
  const auto token = [keychain] { return keychain ? keychain->deviceToken() : std::nullopt; };
  const std::optional<QString> tenant = config->tenantCode();
  const std::optional<QString> tokenThen = token();
  const std::optional<AssetFilePreviewRequest> request =
      AssetFilePreviewRequest::fromPayload(payload);
  const QUrl url = request ? QUrl(request->url, QUrl::StrictMode) : QUrl();
  if (!services.containerEnabled || sessionId.isEmpty() || files->currentSessionId() != sessionId ||
      !tokenThen || tokenThen->isEmpty() || !request || !url.isValid() || !services.downloads)
    return reply(QStringLiteral("会话或登录状态已变化，请重新打开附件"));
  const qint64 limit = officeEditorKind(request->name) ? 52428800 : 83886080;
  services.downloads->file(url, request->name, request->refId,
                           WebPageServices::accountScope(*config), limit,
                           [files, config, token, reply, sessionId, tenant, tokenThen](
                               const std::optional<QString>& path, const QString& error) {
                             if (!path) return reply(error);
                             const std::optional<QString> tokenNow = token();
                             if (config->tenantCode() != tenant || !tokenNow ||
                                 tokenNow != tokenThen || files->currentSessionId() != sessionId)
                               return reply(QStringLiteral("会话或账号已变化，请重新打开附件"));
                             if (officeEditorKind(*path) && files->openOffice(*path, reply)) return;
                             files->openFileTab(sessionId, *path);
                             reply({});
                           });
}

void openDocumentChatFile(const QMap<QString, QString>& payload,
                          const DocumentChatFileOpener& opener,
                          std::function<void(const QJsonObject& answer)> answer) {
  const QString requestId = payload.value(QStringLiteral("requestId"));
  const std::optional<AssetFilePreviewRequest> file = AssetFilePreviewRequest::fromPayload(payload);
  if (!file) return answer(chatFileResult(requestId, QStringLiteral("附件地址无效")));
  opener(payload.value(QStringLiteral("sessionId")), *file,
         [answer = std::move(answer), requestId](const QString& error) {
           answer(chatFileResult(requestId, error));
         });
}
