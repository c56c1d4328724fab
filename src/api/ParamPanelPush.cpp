#include "api/ParamPanelPush.h"

#include "core/JsonRead.h"

#include <QJsonArray>
#include <QJsonDocument>

std::optional<ParamPanelPush> ParamPanelPush::init(const std::optional<QJsonObject>& json) {
  if (!json || json->isEmpty()) return std::nullopt;
  const std::optional<QString> skill = JsonRead::string(*json, QStringLiteral("skill"));
  if (!skill || skill->isEmpty()) return std::nullopt;
  return ParamPanelPush{
      *skill,
      stringifyValues(JsonRead::object(*json, QStringLiteral("prefilled")).value_or(QJsonObject())),
      JsonRead::stringOr(*json, QStringLiteral("message"))};
}

QMap<QString, QString> ParamPanelPush::stringifyValues(const QJsonObject& values) {
  QMap<QString, QString> texts;
  for (auto entry = values.constBegin(); entry != values.constEnd(); ++entry) {
    const QJsonValue value = entry.value();
    if (value.isString()) {
      texts.insert(entry.key(), value.toString());
      continue;
    }
    // Wrapped in a list because the writer takes only containers; the brackets are cut off.
    const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    texts.insert(entry.key(), QString::fromUtf8(list.mid(1, list.size() - 2)));
  }
  return texts;
}
