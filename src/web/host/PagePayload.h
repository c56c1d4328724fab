#pragma once

#include <QMap>
#include <QString>

#include <optional>

// A page message's field with its surrounding blanks taken off; none when missing or blank.
inline std::optional<QString> trimmedPayloadValue(const QMap<QString, QString>& payload,
                                                  const char* key) {
  const QString value = payload.value(QString::fromLatin1(key)).trimmed();
  if (value.isEmpty()) return std::nullopt;
  return value;
}
