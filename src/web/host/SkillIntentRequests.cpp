#include "web/host/SkillIntentRequests.h"

#include "core/ConfigManager.h"

#include <QJsonDocument>

namespace {

QJsonObject refusal(const QString& error) {
  return {{QStringLiteral("ok"), QStringLiteral("false")}, {QStringLiteral("error"), error}};
}

}  // namespace

QJsonObject SkillIntentRequests::intentObject(const ForcedSkill& skill, const QString& sessionId) {
  QJsonObject prefilled;
  for (auto it = skill.prefill.cbegin(); it != skill.prefill.cend(); ++it)
    prefilled.insert(it.key(), it.value());
  QJsonObject intent{{QStringLiteral("intent_id"), skill.intentId},
                     {QStringLiteral("session_id"), sessionId},
                     {QStringLiteral("skill_id"), skill.id},
                     {QStringLiteral("name"), skill.name},
                     {QStringLiteral("prefilled"), prefilled}};
  if (skill.handoffDraft && !skill.handoffDraft->isEmpty())
    intent.insert(QStringLiteral("draft"), *skill.handoffDraft);
  return intent;
}

QJsonObject SkillIntentRequests::answer(const QMap<QString, QString>& payload,
                                        bool siteOffersIntents) {
  const QString requestId = payload.value(QStringLiteral("requestId"));
  const QString sessionId = payload.value(QStringLiteral("sessionId"));
  const QString action = payload.value(QStringLiteral("action"), QStringLiteral("peek"));
  const std::optional<QString> current = skills_->currentSessionId();
  QJsonObject result;
  if (!siteOffersIntents || !skills_->isAuthenticated() || sessionId.isEmpty() || !current ||
      *current != sessionId) {
    result = refusal(QStringLiteral("会话或身份已变化，请重新选择技能"));
  } else if (action == QLatin1String("ack")) {
    result = ack(payload, sessionId);
  } else if (action == QLatin1String("peek")) {
    result = peek(sessionId);
  } else {
    result = refusal(QStringLiteral("不支持的技能操作"));
  }
  result.insert(QStringLiteral("requestId"), requestId);
  return result;
}

QJsonObject SkillIntentRequests::peek(const QString& sessionId) {
  const std::optional<ForcedSkill> skill = skills_->pendingForcedSkill();
  if (!skill || !skill->sessionId || *skill->sessionId != sessionId)
    return {{QStringLiteral("ok"), QStringLiteral("true")}, {QStringLiteral("intent"), "null"}};
  const QByteArray json =
      QJsonDocument(intentObject(*skill, sessionId)).toJson(QJsonDocument::Compact);
  if (json.isEmpty()) return refusal(QStringLiteral("客户端技能状态无法读取"));
  peeked_ = PeekedDraft{skill->intentId, skill->handoffDraft, config_.ownerStamp()};
  return {{QStringLiteral("ok"), QStringLiteral("true")},
          {QStringLiteral("intent"), QString::fromUtf8(json)}};
}

QJsonObject SkillIntentRequests::ack(const QMap<QString, QString>& payload,
                                     const QString& sessionId) {
  const std::optional<ForcedSkill> skill = skills_->pendingForcedSkill();
  const bool named = payload.contains(QStringLiteral("intentId"));
  if (!skill || !skill->sessionId || *skill->sessionId != sessionId || !named ||
      payload.value(QStringLiteral("intentId")) != skill->intentId)
    return refusal(QStringLiteral("客户端技能选择已更新，请重新接收"));
  if (payload.value(QStringLiteral("draftAdopted")) == QLatin1String("true") && peeked_ &&
      peeked_->intentId == skill->intentId && config_.ownsWork(peeked_->owner)) {
    const std::optional<QString> draft = skills_->pendingChatDraft();
    // A draft the user changed since the page took it stays.
    if (draft == peeked_->text) skills_->setPendingChatDraft(std::nullopt);
  }
  peeked_.reset();
  skills_->setPendingForcedSkill(std::nullopt);
  return {{QStringLiteral("ok"), QStringLiteral("true")}};
}
