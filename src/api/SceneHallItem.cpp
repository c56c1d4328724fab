#include "api/SceneHallItem.h"

#include "core/JsonRead.h"
#include "core/JsonRecords.h"

std::optional<SceneHallItem> SceneHallItem::fromJson(const QJsonObject& json) {
  const std::optional<QString> id = JsonRead::string(json, QStringLiteral("id"));
  const std::optional<QString> name = JsonRead::string(json, QStringLiteral("name"));
  if (!id || !name) return std::nullopt;

  const auto text = [&json](const char* key) {
    return JsonRead::stringOr(json, QString::fromLatin1(key));
  };
  const auto flag = [&json](const char* key) {
    return JsonRead::boolean(json, QString::fromLatin1(key)).value_or(false);
  };

  SceneHallItem item;
  item.id = *id;
  item.skill = text("skill");
  item.name = *name;
  item.category = text("category");
  item.desc = text("description");
  item.descFull = text("descriptionFull");
  item.example = text("example");
  item.examples = JsonRead::stringList(json, QStringLiteral("examples"));
  item.output = text("output");
  item.icon = JsonRead::stringOr(json, QStringLiteral("icon"), item.icon);
  item.isExpert = flag("isExpert");
  item.postAction = flag("postAction");
  for (const char* key : {"heat", "usage", "usage30d"}) {
    if (const std::optional<qint64> usage = JsonRead::integer(json, QString::fromLatin1(key))) {
      item.usage = *usage;
      break;
    }
  }
  item.usageDays = JsonRead::integer(json, QStringLiteral("usageDays")).value_or(90);
  item.inputs = SceneInput::listFromJson(json.value(QStringLiteral("inputs")));
  item.locked = flag("locked");
  item.expert = text("expert");
  item.expertScope = text("expertScope");
  item.source = text("source");
  item.capabilityId = text("capabilityId");
  item.iconUrl = text("iconUrl");
  item.params = SceneParam::listFromJson(json.value(QStringLiteral("params")));
  item.paramsLead = text("paramsLead");
  item.sourceImage = text("sourceImage");
  item.promptHint = text("promptHint");
  item.promptRequired = flag("promptRequired");
  item.sourceSlots = SceneSlot::listFromJson(json.value(QStringLiteral("sourceSlots")));
  item.detailLoaded = json.contains(QStringLiteral("params"));
  return item;
}

QList<SceneHallItem> SceneHallItem::listFromJson(const QJsonValue& json) {
  return JsonRead::records<SceneHallItem>(json);
}
