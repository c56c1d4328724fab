#include "web/DesignWebNavTarget.h"

#include <QStringList>

bool DesignWebNavTarget::isEmpty() const {
  return capability.isEmpty() && toolId.isEmpty() && taskId.isEmpty() && page.isEmpty();
}

QMap<QString, QString> DesignWebNavTarget::payload() const {
  QMap<QString, QString> map;
  const auto put = [&map](const char* key, const QString& value) {
    if (!value.isEmpty()) map.insert(QString::fromLatin1(key), value);
  };
  put("capability", capability);
  put("toolId", toolId);
  put("taskId", taskId);
  put("page", page);
  put("id", id);
  if (!taskId.isEmpty() && resultIndex >= 0)
    map.insert(QStringLiteral("resultIndex"), QString::number(resultIndex));
  return map;
}

QString DesignWebNavTarget::payloadText() const {
  QStringList parts;
  const auto map = payload();
  for (auto it = map.cbegin(); it != map.cend(); ++it)
    parts << it.key() + QLatin1Char('=') + it.value();
  return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString designNavEntryRawValue(DesignNavEntry entry) {
  switch (entry) {
    case DesignNavEntry::sceneHall:
      return QStringLiteral("scene_hall");
    case DesignNavEntry::chatImage:
      return QStringLiteral("chat_image");
    case DesignNavEntry::pelkoTask:
      return QStringLiteral("pelko_task");
    case DesignNavEntry::deeplink:
      return QStringLiteral("deeplink");
    case DesignNavEntry::sidebar:
      return QStringLiteral("sidebar");
    case DesignNavEntry::assetLibrary:
      return QStringLiteral("asset_library");
  }
  return {};
}
