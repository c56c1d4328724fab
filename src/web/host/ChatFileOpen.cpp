#include "web/host/ChatFileOpen.h"

#include "core/OfficeEditorKind.h"
#include "web/OfficeAttachmentCache.h"
#include "web/host/AssetPageRequests.h"

#include <QJsonObject>
#include <QUrl>

QJsonObject chatFileResult(const QString& requestId, const QString& error) {
  QJsonObject result{
      {QStringLiteral("requestId"), requestId},
      {QStringLiteral("ok"), error.isEmpty() ? QStringLiteral("true") : QStringLiteral("false")}};
  if (!error.isEmpty()) result.insert(QStringLiteral("error"), error);
  return result;
}

void openChatFile(const QMap<QString, QString>& payload, const ChatFileOpenEnvironment& env,
                  std::function<void(const QJsonObject& answer)> answer) {
  const QString requestId = payload.value(QStringLiteral("requestId"));
  const QString sessionId = payload.value(QStringLiteral("sessionId"));
  const auto reply = [answer, requestId](const QString& error) {
    answer(chatFileResult(requestId, error));
  };
  const auto current = [env] {
    return env.currentSessionId ? env.currentSessionId() : std::nullopt;
  };
  const std::optional<QString> tenant = env.tenantCode ? env.tenantCode() : std::nullopt;
  const std::optional<QString> token = env.deviceToken ? env.deviceToken() : std::nullopt;
  const std::optional<AssetFilePreviewRequest> request =
      AssetFilePreviewRequest::fromPayload(payload);
  const QUrl url = request ? QUrl(request->url, QUrl::StrictMode) : QUrl();
  if (!env.containerEnabled || sessionId.isEmpty() || current() != sessionId || !token ||
      token->isEmpty() || !request || !url.isValid() || !env.downloads)
    return reply(QStringLiteral("会话或登录状态已变化，请重新打开附件"));
  const qint64 limit = officeEditorKind(request->name) ? 52428800 : 83886080;
  const QString scope = env.accountScope ? env.accountScope() : QString();
  env.downloads->file(
      url, request->name, request->refId, scope, limit,
      [env, reply, current, sessionId, tenant, token](const std::optional<QString>& path,
                                                      const QString& error) {
        if (!path) return reply(error);
        const std::optional<QString> tenantNow = env.tenantCode ? env.tenantCode() : std::nullopt;
        const std::optional<QString> tokenNow = env.deviceToken ? env.deviceToken() : std::nullopt;
        if (tenantNow != tenant || !tokenNow || tokenNow != token || current() != sessionId)
          return reply(QStringLiteral("会话或账号已变化，请重新打开附件"));
        if (officeEditorKind(*path) && env.openOffice && env.openOffice(*path, reply)) return;
        if (env.openFileTab) env.openFileTab(sessionId, *path);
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
