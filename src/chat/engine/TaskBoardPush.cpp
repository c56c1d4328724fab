#include "chat/engine/TaskBoardPush.h"

#include "core/JsonRead.h"

TaskBoardPush TaskBoardPush::read(const QJsonObject& frame) {
  TaskBoardPush push{
      .event = JsonRead::string(frame, QStringLiteral("event")),
      .source = JsonRead::string(frame, QStringLiteral("source")),
      .taskId = JsonRead::string(frame, QStringLiteral("taskId")),
      .title = JsonRead::string(frame, QStringLiteral("title")),
      .noticeTitle = std::nullopt,
      .noticeBody = std::nullopt,
  };
  if (const auto found = notice(frame.value(QStringLiteral("notice")))) {
    push.noticeTitle = found->first;
    push.noticeBody = found->second;
  }
  return push;
}

std::optional<std::pair<QString, QString>> TaskBoardPush::notice(const QJsonValue& notice) {
  if (!notice.isObject()) return std::nullopt;
  const QJsonObject object = notice.toObject();
  const QString title = JsonRead::stringOr(object, QStringLiteral("title"));
  const QString body = JsonRead::stringOr(object, QStringLiteral("body"));
  if (title.isEmpty() || body.isEmpty()) return std::nullopt;
  return std::pair{title, body};
}
