#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

struct CliKeyStatus;

// The descriptors a settings snapshot is made of: fields, actions and rows.
namespace SettingsSnapshotParts {

QJsonObject field(const QString& key, const QString& label, const QJsonValue& value,
                  const QString& kind = QStringLiteral("text"));
QJsonObject option(const QString& value, const QString& label);
QJsonObject action(const QString& op, const QString& label,
                   const std::optional<QString>& confirm = std::nullopt, bool enabled = true);
QJsonObject row(const QString& id, const QString& title, const QString& detail,
                const QJsonArray& actions = {});

// A key status's word as the service writes it, and its text in the keys list; a status of
// another word keeps that word for both.
QString keyStatusWord(const CliKeyStatus& status);
QString keyStatusText(const CliKeyStatus& status);

}  // namespace SettingsSnapshotParts
