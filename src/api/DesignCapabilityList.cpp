#include "api/DesignCapabilityList.h"

#include "core/JsonRead.h"

DesignCapabilityList DesignCapabilityList::fromScenes(const QList<QJsonObject>& scenes) {
  DesignCapabilityList list;
  for (const QJsonObject& scene : scenes) {
    const QString group = JsonRead::stringOr(scene, QStringLiteral("name"));
    const std::optional<QList<QJsonObject>> tools =
        JsonRead::objectList(scene.value(QStringLiteral("tools")));
    if (!tools) continue;
    list.toolCount += tools->size();
    for (const QJsonObject& tool : *tools) {
      const std::optional<QString> id = JsonRead::string(tool, QStringLiteral("capability"));
      const std::optional<QString> name = JsonRead::string(tool, QStringLiteral("name"));
      if (!id || !name) continue;
      if (std::optional<DesignCapability> capability = DesignCapability::builtin(*id, *name, group))
        list.capabilities.append(*capability);
    }
  }
  return list;
}
