#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// A change of the assistant's task board pushed over the chat gateway, for the board to
// refresh and, with a notice, to notify.
struct TaskBoardPush {
  std::optional<QString> event;
  std::optional<QString> source;
  std::optional<QString> taskId;
  std::optional<QString> title;
  // Both present, or neither.
  std::optional<QString> noticeTitle;
  std::optional<QString> noticeBody;

  // The strings of the frame; a value of another type counts as absent.
  static TaskBoardPush read(const QJsonObject& frame);
  // The notice's title and body when `notice` is an object holding both as non-empty strings.
  static std::optional<std::pair<QString, QString>> notice(const QJsonValue& notice);

  friend bool operator==(const TaskBoardPush&, const TaskBoardPush&) = default;
};
