#include "settings/web/SettingsSnapshotParts.h"

namespace SettingsSnapshotParts {

QJsonObject field(const QString& key, const QString& label, const QJsonValue& value,
                  const QString& kind) {
  return {{QStringLiteral("key"), key},
          {QStringLiteral("label"), label},
          {QStringLiteral("value"), value},
          {QStringLiteral("kind"), kind}};
}

QJsonObject option(const QString& value, const QString& label) {
  return {{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
}

QJsonObject action(const QString& op, const QString& label, const std::optional<QString>& confirm,
                   bool enabled) {
  QJsonObject descriptor{{QStringLiteral("op"), op},
                         {QStringLiteral("label"), label},
                         {QStringLiteral("enabled"), enabled}};
  if (confirm) descriptor.insert(QStringLiteral("confirm"), *confirm);
  return descriptor;
}

QJsonObject row(const QString& id, const QString& title, const QString& detail,
                const QJsonArray& actions) {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("title"), title},
          {QStringLiteral("detail"), detail},
          {QStringLiteral("actions"), actions}};
}

}  // namespace SettingsSnapshotParts
