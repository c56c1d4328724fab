#include "api/SceneParam.h"

#include "api/PanelVisibility.h"
#include "api/ServerlessAPIClient.h"
#include "core/JsonRead.h"
#include "core/JsonRecords.h"

#include <QSet>

std::optional<SceneParam> SceneParam::fromJson(const QJsonObject& json) {
  const std::optional<QString> key = JsonRead::string(json, QStringLiteral("key"));
  const std::optional<QString> control = JsonRead::string(json, QStringLiteral("control"));
  if (!key || key->isEmpty() || !control ||
      !ServerlessAPIClient::supportedParamControls.contains(*control))
    return std::nullopt;

  SceneParam param;
  param.options = JsonRead::records<Option>(json.value(QStringLiteral("options")));
  param.key = *key;
  param.label = JsonRead::stringOr(json, QStringLiteral("label"), *key);
  param.control = *control;
  param.required = JsonRead::boolean(json, QStringLiteral("required")).value_or(false);
  param.defaultValue = JsonRead::stringOr(json, QStringLiteral("default"));
  param.placeholder = JsonRead::stringOr(json, QStringLiteral("placeholder"));
  param.phrase = JsonRead::stringOr(json, QStringLiteral("phrase"));
  param.inSentence = JsonRead::boolean(json, QStringLiteral("inSentence")).value_or(true);
  param.wide = JsonRead::boolean(json, QStringLiteral("wide")).value_or(false);
  for (const QJsonValue& entry : json.value(QStringLiteral("accept")).toArray()) {
    if (entry.isString()) param.accept.append(entry.toString());
  }
  param.visibleWhen = VisibleWhen::fromJson(json.value(QStringLiteral("visibleWhen")));
  return param;
}

QList<SceneParam> SceneParam::listFromJson(const QJsonValue& json) {
  return JsonRead::records<SceneParam>(json);
}

QList<SceneParam> SceneParam::makeParamFields(const QList<SceneParam>& params,
                                              const QHash<QString, QStringList>& currentValues) {
  QList<PanelVisibility::Cell> cells;
  cells.reserve(params.size());
  for (const SceneParam& param : params) {
    PanelVisibility::Cell cell{param.key, param.defaultValue, std::nullopt};
    if (param.visibleWhen)
      cell.condition =
          PanelVisibility::Condition{param.visibleWhen->key, param.visibleWhen->values};
    cells.append(cell);
  }

  const QStringList visibleKeys = PanelVisibility::visibleKeys(cells, currentValues);
  const QSet<QString> visible(visibleKeys.cbegin(), visibleKeys.cend());
  QList<SceneParam> fields;
  for (const SceneParam& param : params) {
    if (visible.contains(param.key)) fields.append(param);
  }
  return fields;
}
