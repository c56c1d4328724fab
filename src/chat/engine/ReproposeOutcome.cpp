#include "chat/engine/ReproposeOutcome.h"

#include "chat/engine/EngineTurnLog.h"
#include "core/JsonRead.h"

ReproposeOutcome ReproposeOutcome::fromReply(int status, const QJsonObject& body,
                                             const QDateTime& receivedAt) {
  if (JsonRead::boolean(body, QStringLiteral("ok")) == true) {
    const std::optional<QJsonObject> json = JsonRead::object(body, QStringLiteral("card"));
    std::optional<ActionCardData> card =
        json ? ActionCardData::parse(*json, receivedAt) : std::nullopt;
    if (card) return ReproposeOutcome{std::move(card), {}};
    EngineTurnLog::info(QStringLiteral("⚠️ repropose ok=true 但 card 不可渲染"));
    return withMessage(QStringLiteral("已重新发起，但这张新卡没能显示出来，请重说一遍该操作"));
  }
  std::optional<QString> failure = JsonRead::string(body, QStringLiteral("error"));
  if (!failure) failure = JsonRead::string(body, QStringLiteral("msg"));
  return withMessage(failure.value_or(QStringLiteral("重新发起失败（状态码 ") +
                                      QString::number(status) + QStringLiteral("）")));
}
