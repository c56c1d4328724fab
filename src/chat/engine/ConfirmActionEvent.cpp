#include "chat/engine/ConfirmActionEvent.h"

#include "api/ParamPanelPush.h"
#include "core/JsonRead.h"

namespace ConfirmActionEvent {

std::optional<ConfirmActionData> read(const QJsonObject& event, const QDateTime& receivedAt) {
  const QString handleId = JsonRead::stringOr(event, QStringLiteral("handle_id"));
  if (handleId.isEmpty()) return std::nullopt;
  const QJsonObject operation =
      JsonRead::object(event, QStringLiteral("operation")).value_or(QJsonObject());
  ConfirmActionData card;
  card.handleId = handleId;
  card.message = JsonRead::stringOr(event, QStringLiteral("message"),
                                    QStringLiteral("需要确认才能继续这一步操作"));
  card.service = JsonRead::stringOr(operation, QStringLiteral("service"));
  card.subcommand = JsonRead::stringOr(operation, QStringLiteral("subcommand"));
  // The same display form as the values of a parameter panel.
  card.params = ParamPanelPush::stringifyValues(
      JsonRead::object(operation, QStringLiteral("params")).value_or(QJsonObject()));
  card.ttlSeconds = JsonRead::integer(event, QStringLiteral("ttl_seconds"));
  card.highRisk = JsonRead::boolean(event, QStringLiteral("high_risk")).value_or(false);
  card.receivedAt = receivedAt;
  return card;
}

}  // namespace ConfirmActionEvent
