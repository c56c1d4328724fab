#include "chat/sessions/HistoryTrace.h"

#include "core/RedactURLForLog.h"

#include <QUrl>

QString HistoryTrace::sid(const std::optional<QString>& sessionId) {
  return sessionId ? sessionId->left(8) : QStringLiteral("nil");
}

QString HistoryTrace::msg(const QString& messageId) {
  return messageId.right(8);
}

QString HistoryTrace::urlTail(const QString& url, qsizetype length) {
  return redactURLForLog(QUrl(url)).right(length);
}

HistoryTraceLine HistoryTrace::info(const QString& message, const QString& lineTag) {
  return {lineTag, message, AppLogger::Level::info};
}

HistoryTraceLine HistoryTrace::warn(const QString& message, const QString& lineTag) {
  return {lineTag, message, AppLogger::Level::warn};
}

void HistoryTrace::write(const QList<HistoryTraceLine>& lines) {
  for (const HistoryTraceLine& line : lines) write(line);
}

void HistoryTrace::write(const HistoryTraceLine& line) {
  AppLogger::shared().log(line.tag, line.message, line.level);
}
