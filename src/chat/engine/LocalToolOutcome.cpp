#include "chat/engine/LocalToolOutcome.h"

#include "chat/engine/ToolResultText.h"
#include "core/JsonRead.h"

#include <QJsonObject>

namespace {

// The first line of the text that holds more than blanks, trimmed.
QString outcomeFirstLine(const QString& text) {
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) return trimmed;
  }
  return {};
}

// The reason a failing reply gives: its error text (the browser's error carries it as
// `message`), else what the command wrote to its error output, else its exit code.
QString outcomeReason(const QJsonObject& reply) {
  const QJsonValue error = reply.value(QStringLiteral("error"));
  if (error.isString()) return outcomeFirstLine(error.toString());
  if (error.isObject()) {
    const QString message =
        outcomeFirstLine(JsonRead::stringOr(error.toObject(), QStringLiteral("message")));
    if (!message.isEmpty()) return message;
  }
  const QString stderrText = outcomeFirstLine(JsonRead::stringOr(reply, QStringLiteral("stderr")));
  if (!stderrText.isEmpty()) return stderrText;
  if (const std::optional<qint64> code = JsonRead::integer(reply, QStringLiteral("exit_code")))
    return QStringLiteral("退出码 ") + QString::number(*code);
  return {};
}

}  // namespace

LocalToolOutcome LocalToolOutcome::fromReply(const QString& reply) {
  LocalToolOutcome outcome;
  outcome.reply = reply;
  const std::optional<QJsonObject> object = JsonRead::parseObject(reply.toUtf8());
  if (!object) return outcome;
  // Held whatever else the run came to: a command that failed may still have made them.
  outcome.heldChanges = HeldChangesData::fromJson(object->value(QStringLiteral("held_changes")));
  const bool failing = JsonRead::boolean(*object, QStringLiteral("ok")) == false ||
                       object->contains(QStringLiteral("error"));
  if (!failing) return outcome;
  outcome.kind = object->contains(QStringLiteral("scope_error")) ? Kind::refused : Kind::failed;
  outcome.reason = outcomeReason(*object);
  return outcome;
}

QString LocalToolOutcome::summary() const {
  switch (kind) {
    case Kind::succeeded:
      return {};
    case Kind::refused:
      return reason.isEmpty() ? QStringLiteral("本机已拒绝这一步")
                              : QStringLiteral("已拒绝：") + reason;
    case Kind::failed:
      return reason.isEmpty() ? QStringLiteral("这一步在本机没有成功")
                              : QStringLiteral("没有成功：") + reason;
  }
  return {};
}

void LocalToolOutcome::applyTo(ThinkingStep& step, const QDateTime& now) const {
  step.toolResult = ToolResultText::cap(reply).text;
  if (succeeded()) return;
  step.finish(StepStatus::failed, true, now);
  step.displaySummary = summary();
}
