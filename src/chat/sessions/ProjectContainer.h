#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A project: a container of sessions that the service keeps per user and tenant, with its
// name and, as a rule, the local folder its sessions are bound to.
struct ProjectContainer {
  QString id;
  QString type;
  QString name;
  std::optional<QString> folderPath;
  std::optional<QString> icon;
  qint64 sessionCount = 0;
  std::optional<QString> deviceId;
  QDateTime updatedAt;
  QDateTime createdAt;

  // Equal when id, name, folder and session count are: a list that differs only in type, icon,
  // device or times counts as unchanged.
  friend bool operator==(const ProjectContainer& a, const ProjectContainer& b) {
    return a.id == b.id && a.name == b.name && a.folderPath == b.folderPath &&
           a.sessionCount == b.sessionCount;
  }

  // One object of the containers API; none when its `id` is not a string. A missing type is
  // "project", a missing name "未命名项目"; empty folders, icons and devices count as none;
  // times that neither internet date-time form accepts become `now`.
  static std::optional<ProjectContainer> fromJson(const QJsonObject& object, const QDateTime& now);

  // The record's own coded form: keys in the order "id", "type", "name", "icon", "folder_path",
  // "session_count", "device_id", "updated_at", "created_at"; absent optionals are left out.
  QByteArray encode() const;
  // Reading the coded form back; none when a required key is missing or of the wrong type.
  static std::optional<ProjectContainer> decode(const QByteArray& json);
};

using ProjectContainers = QList<ProjectContainer>;
