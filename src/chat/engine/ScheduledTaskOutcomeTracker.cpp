#include "chat/engine/ScheduledTaskOutcomeTracker.h"

#include "chat/engine/StreamCharacters.h"
#include "core/JsonRead.h"

namespace {

constexpr int trackerKeptBodyCharacters = 200;

bool trackerIsSuccessStatus(int status) {
  return status >= 200 && status <= 299;
}

}  // namespace

void ScheduledTaskOutcomeTracker::consume(const QJsonObject& event) {
  if (JsonRead::string(event, QStringLiteral("stop_reason")) == QLatin1String("quota_exhausted"))
    quotaExhausted = true;
  const std::optional<QString> type = JsonRead::string(event, QStringLiteral("type"));
  const std::optional<QString> content = JsonRead::string(event, QStringLiteral("content"));
  if (!type || !content) return;
  if (*type == QLatin1String("chunk"))
    finalText += *content;
  else if (*type == QLatin1String("error"))
    errorMessage = *content;
}

void ScheduledTaskOutcomeTracker::noteHTTPRejection(int status, const std::optional<QString>& kind,
                                                    const QString& body) {
  if (trackerIsSuccessStatus(status)) return;
  const QString kept = StreamCharacters::first(body.trimmed(), trackerKeptBodyCharacters);
  QString text = QStringLiteral("HTTP %1：本轮未执行").arg(status);
  if (kind && !kind->isEmpty()) text += QStringLiteral("，服务端判为重复请求（%1）").arg(*kind);
  if (!kept.isEmpty()) text += QStringLiteral("：") + kept;
  httpRejection = text;
}

ScheduledTaskOutcome ScheduledTaskOutcomeTracker::resolve(
    const std::optional<QString>& transportError) const {
  if (httpRejection) return ScheduledTaskOutcome::failed(*httpRejection);
  if (quotaExhausted) {
    if (errorMessage) return ScheduledTaskOutcome::quotaExhausted(*errorMessage);
    if (!finalText.isEmpty()) return ScheduledTaskOutcome::quotaExhausted(finalText);
    return ScheduledTaskOutcome::quotaExhausted(
        QStringLiteral("今日额度已用尽，本次定时任务未执行。"));
  }
  if (errorMessage) return ScheduledTaskOutcome::failed(*errorMessage);
  if (transportError) return ScheduledTaskOutcome::failed(*transportError);
  return ScheduledTaskOutcome::completed(finalText);
}
