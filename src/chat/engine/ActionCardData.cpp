#include "chat/engine/ActionCardData.h"

#include "chat/engine/ThinkingStep.h"
#include "core/JsonRead.h"

#include <algorithm>

std::optional<ActionCardData::ActionButton> ActionCardData::ActionButton::parse(
    const QJsonObject& json) {
  const QString label = JsonRead::stringOr(json, QStringLiteral("label"));
  const QString kind = JsonRead::stringOr(json, QStringLiteral("kind"));
  if (label.isEmpty() || kind.isEmpty()) return std::nullopt;
  ActionButton button;
  button.id = ThinkingStep::newId();
  button.label = label;
  button.kind = kind;
  button.url = JsonRead::stringOr(json, QStringLiteral("url"));
  button.value = JsonRead::stringOr(json, QStringLiteral("value"));
  button.handleId = JsonRead::stringOr(json, QStringLiteral("handle_id"));
  button.style = JsonRead::stringOr(json, QStringLiteral("style"), QStringLiteral("default"));
  button.remember = JsonRead::boolean(json, QStringLiteral("remember")).value_or(false);
  return button;
}

std::optional<ActionCardData> ActionCardData::parse(const QJsonObject& json,
                                                    const QDateTime& receivedAt) {
  ActionCardData card;
  // An "actions" array with anything but objects in it is no list of buttons at all.
  for (const QJsonObject& entry :
       JsonRead::objectList(json.value(QStringLiteral("actions"))).value_or(QList<QJsonObject>())) {
    if (std::optional<ActionButton> button = ActionButton::parse(entry)) {
      card.actions.append(std::move(*button));
    }
  }
  if (card.actions.isEmpty()) return std::nullopt;
  card.source = JsonRead::stringOr(json, QStringLiteral("source"));
  card.title = JsonRead::stringOr(json, QStringLiteral("title"));
  card.message = JsonRead::stringOr(json, QStringLiteral("message"));
  card.layout = JsonRead::stringOr(json, QStringLiteral("layout"), QStringLiteral("bar"));
  card.ttlSeconds = JsonRead::integer(json, QStringLiteral("ttl_seconds"));
  card.receivedAt = receivedAt;
  card.repropose = JsonRead::boolean(json, QStringLiteral("repropose")).value_or(false);
  return card;
}

bool ActionCardData::hasConfirmButton(const QList<ActionButton>& actions) {
  return std::any_of(actions.cbegin(), actions.cend(), [](const ActionButton& button) {
    return button.kind == QLatin1String("confirm");
  });
}
