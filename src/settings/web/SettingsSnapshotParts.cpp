#include "settings/web/SettingsSnapshotParts.h"

#include "core/EnumTable.h"
#include "features/accesskeys/CliKeyRecords.h"

namespace {

using KeyKind = CliKeyStatus::Kind;

constexpr EnumRow<KeyKind, 2> kKeyStatuses[] = {
    {KeyKind::active, {"active", "正常"}},
    {KeyKind::expired, {"expired", "已过期"}},
    {KeyKind::idleDisabled, {"idle_disabled", "闲置停用"}},
    {KeyKind::revoked, {"revoked", "已撤销"}},
};

}  // namespace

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

QString keyStatusWord(const CliKeyStatus& status) {
  const auto* row = enumRow(kKeyStatuses, status.kind);
  return row ? QString::fromLatin1(row->texts[0]) : status.raw;
}

QString keyStatusText(const CliKeyStatus& status) {
  const auto* row = enumRow(kKeyStatuses, status.kind);
  return row ? QString::fromUtf8(row->texts[1]) : status.raw;
}

}  // namespace SettingsSnapshotParts
