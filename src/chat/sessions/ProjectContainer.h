#pragma once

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

  bool operator==(const ProjectContainer&) const = default;

  // One object of the containers API; none when its `id` is not a string. A missing type is
  // "project", a missing name "未命名项目"; empty folders, icons and devices count as none;
  // times that neither internet date-time form accepts become `now`.
  static std::optional<ProjectContainer> fromJson(const QJsonObject& object, const QDateTime& now);
};

using ProjectContainers = QList<ProjectContainer>;
