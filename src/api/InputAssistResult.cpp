#include "api/InputAssistResult.h"

#include "core/JsonRead.h"

namespace {

// The entry's name and label when it names a parameter.
std::optional<std::pair<QString, QString>> nameAndLabel(const QJsonObject& entry) {
  const std::optional<QString> name = JsonRead::string(entry, QStringLiteral("name"));
  if (!name || name->isEmpty()) return std::nullopt;
  QString label = JsonRead::stringOr(entry, QStringLiteral("label"));
  return std::pair{*name, label.isEmpty() ? *name : label};
}

}  // namespace

InputAssistResult InputAssistResult::fromJson(const QJsonObject& data) {
  InputAssistResult result;
  const auto entries = [&data](const char* key) {
    return JsonRead::objectList(data.value(QString::fromLatin1(key)))
        .value_or(QList<QJsonObject>());
  };
  for (const QJsonObject& entry : entries("missing_fields")) {
    if (const auto field = nameAndLabel(entry))
      result.missingFields.append({field->first, field->second});
  }
  for (const QJsonObject& entry : entries("filled_fields")) {
    if (const auto field = nameAndLabel(entry))
      result.filledFields.append(
          {field->first, field->second, JsonRead::stringOr(entry, QStringLiteral("value"))});
  }
  result.intent = JsonRead::stringOr(data, QStringLiteral("intent"));
  result.matchedSkill = JsonRead::stringOr(data, QStringLiteral("matched_skill"));
  result.question = JsonRead::stringOr(data, QStringLiteral("question"));
  result.optimizedText = JsonRead::stringOr(data, QStringLiteral("optimized_text"));
  result.panel = ParamPanelPush::init(JsonRead::object(data, QStringLiteral("panel")));
  return result;
}
