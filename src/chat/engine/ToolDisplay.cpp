#include "chat/engine/ToolDisplay.h"

#include "core/JsonRead.h"

#include <QJsonObject>

ToolDisplay ToolDisplay::fallback() {
  static const ToolDisplay record{QStringLiteral("gearshape"),
                                  QStringLiteral("正在处理…"),
                                  QStringLiteral("完成了一个步骤"),
                                  {}};
  return record;
}

std::optional<ToolDisplay> ToolDisplay::fromJson(const QJsonObject& json) {
  const auto icon = JsonRead::string(json, QStringLiteral("icon"));
  const auto runningText = JsonRead::string(json, QStringLiteral("runningText"));
  const auto doneText = JsonRead::string(json, QStringLiteral("doneText"));
  const auto labelObject = JsonRead::object(json, QStringLiteral("paramLabels"));
  const auto labels = labelObject ? paramLabelsFromJson(*labelObject) : std::nullopt;
  if (!icon || !runningText || !doneText || !labels) return std::nullopt;
  return ToolDisplay{*icon, *runningText, *doneText, *labels};
}

std::optional<QMap<QString, QString>> ToolDisplay::paramLabelsFromJson(const QJsonObject& object) {
  QMap<QString, QString> labels;
  for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
    if (!it.value().isString()) return std::nullopt;
    labels.insert(it.key(), it.value().toString());
  }
  return labels;
}

QJsonObject ToolDisplay::toJson() const {
  QJsonObject labels;
  for (auto it = paramLabels.constBegin(); it != paramLabels.constEnd(); ++it)
    labels.insert(it.key(), it.value());
  return QJsonObject{{QStringLiteral("icon"), icon},
                     {QStringLiteral("runningText"), runningText},
                     {QStringLiteral("doneText"), doneText},
                     {QStringLiteral("paramLabels"), labels}};
}
