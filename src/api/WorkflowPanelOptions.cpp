#include "api/WorkflowPanelOptions.h"

#include "core/JsonRead.h"

WorkflowPanelOptions WorkflowPanelOptions::fromJson(const QJsonObject& data) {
  WorkflowPanelOptions result;
  result.needsLogin = JsonRead::boolean(data, QStringLiteral("needsLogin")).value_or(false);

  const QJsonObject options =
      JsonRead::object(data, QStringLiteral("options")).value_or(QJsonObject());
  for (auto entry = options.constBegin(); entry != options.constEnd(); ++entry) {
    const std::optional<QList<QJsonObject>> objects = JsonRead::objectList(entry.value());
    if (!objects) continue;
    QList<SceneParamOption> choices;
    for (const QJsonObject& object : *objects) {
      if (std::optional<SceneParamOption> option = SceneParamOption::fromJson(object))
        choices.append(*option);
    }
    if (!choices.isEmpty()) result.options.insert(entry.key(), choices);
  }

  const QJsonObject defaults =
      JsonRead::object(data, QStringLiteral("defaults")).value_or(QJsonObject());
  for (auto entry = defaults.constBegin(); entry != defaults.constEnd(); ++entry) {
    if (entry.value().isString() && !entry.value().toString().isEmpty())
      result.defaults.insert(entry.key(), entry.value().toString());
  }
  return result;
}
