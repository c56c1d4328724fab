#pragma once

#include <QJsonObject>
#include <QString>

#include <variant>

// A change of the user's to-dos pushed over the chat gateway, checked before it is forwarded
// to the projects page.
namespace TodoChangedFrame {

// The frame without its "type": "refs", "source" and whatever else it carries.
struct Valid {
  QJsonObject payload;
};
// A to-do frame that is not forwarded, with the reason for the log.
struct Bad {
  QString reason;
};
struct NotTodo {};
using Verdict = std::variant<Valid, Bad, NotTodo>;

// Valid only with "refs" a non-empty object.
Verdict validate(const QJsonObject& frame);

}  // namespace TodoChangedFrame
