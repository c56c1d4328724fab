#include "chat/composer/PersonaDocRef.h"

#include "core/JsonRead.h"

#include <QJsonObject>

std::optional<PersonaDocRef> PersonaDocRef::fromJson(const QJsonObject& object) {
  const std::optional<qint64> id = JsonRead::integer(object, QStringLiteral("uploadId"));
  const std::optional<QString> name = JsonRead::string(object, QStringLiteral("fileName"));
  if (!id || !name) return std::nullopt;
  return PersonaDocRef{*id, *name, JsonRead::string(object, QStringLiteral("updatedAt"))};
}

std::optional<QList<qint64>> personaDocUploadIds(const QList<PersonaDocRef>& refs) {
  QList<qint64> ids;
  for (const PersonaDocRef& ref : refs)
    if (!ids.contains(ref.uploadId)) ids.append(ref.uploadId);
  if (ids.isEmpty()) return std::nullopt;
  return ids;
}

QString personaDocShortTime(const QString& updatedAt) {
  QString text = updatedAt;
  text.replace(QLatin1Char('T'), QLatin1Char(' '));
  return text.left(16);
}
