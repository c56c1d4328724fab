#include "chat/engine/ConfirmOutcome.h"

#include "core/JsonRead.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

const QString confirmDoneText = QStringLiteral("操作已执行成功");

// The success text of the reply's "data".
QString confirmDataSummary(const QJsonValue& data) {
  if (data.isString()) {
    const QString text = data.toString().trimmed();
    return text.isEmpty() ? confirmDoneText : text;
  }
  if (data.isArray()) {
    return QStringLiteral("操作已执行成功，返回 ") + QString::number(data.toArray().size()) +
           QStringLiteral(" 条数据");
  }
  if (data.isObject()) {
    const QJsonObject object = data.toObject();
    std::optional<QString> chosen = JsonRead::string(object, QStringLiteral("message"));
    if (!chosen) chosen = JsonRead::string(object, QStringLiteral("msg"));
    if (chosen && !chosen->trimmed().isEmpty()) return *chosen;
  }
  return confirmDoneText;
}

std::optional<ConfirmContinuation> confirmContinuation(const QJsonObject& body) {
  const std::optional<QJsonObject> turn = JsonRead::object(body, QStringLiteral("continue_turn"));
  if (!turn) return std::nullopt;
  const QString text = JsonRead::stringOr(*turn, QStringLiteral("text")).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return ConfirmContinuation{.text = text, .id = JsonRead::stringOr(*turn, QStringLiteral("id"))};
}

}  // namespace

ConfirmOutcome ConfirmOutcome::fromReply(int status, const QJsonObject& body) {
  ConfirmOutcome outcome;
  outcome.ok = JsonRead::boolean(body, QStringLiteral("ok")).value_or(false);
  outcome.cardState =
      JsonRead::string(body, QStringLiteral("card_state")) == QStringLiteral("resolved")
          ? ConfirmCardState::resolved
          : ConfirmCardState::live;
  outcome.continuation = confirmContinuation(body);
  if (outcome.ok) {
    outcome.message = confirmDataSummary(body.value(QStringLiteral("data")));
    return outcome;
  }
  std::optional<QString> failure = JsonRead::string(body, QStringLiteral("error"));
  if (!failure) failure = JsonRead::string(body, QStringLiteral("msg"));
  outcome.message = failure.value_or(QStringLiteral("操作未执行（状态码 ") +
                                     QString::number(status) + QStringLiteral("）"));
  const QString link = JsonRead::stringOr(body, QStringLiteral("apply_link")).trimmed();
  if (!link.isEmpty()) outcome.message += QStringLiteral("\n\n申请权限：") + link;
  return outcome;
}

ConfirmOutcome ConfirmOutcome::failed(const QString& message) {
  ConfirmOutcome outcome;
  outcome.message = message;
  return outcome;
}
