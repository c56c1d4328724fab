#include "chat/sessions/ProjectContainer.h"

#include "chat/sessions/ConversationDates.h"
#include "core/JsonRead.h"

namespace {

std::optional<QString> containerNonEmpty(const QJsonObject& object, const QString& key) {
  std::optional<QString> text = JsonRead::string(object, key);
  if (text && text->isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<ProjectContainer> ProjectContainer::fromJson(const QJsonObject& object,
                                                           const QDateTime& now) {
  const std::optional<QString> id = JsonRead::string(object, QStringLiteral("id"));
  if (!id) return std::nullopt;
  ProjectContainer project;
  project.id = *id;
  project.type = JsonRead::stringOr(object, QStringLiteral("type"), QStringLiteral("project"));
  project.name = JsonRead::stringOr(object, QStringLiteral("name"), QStringLiteral("未命名项目"));
  project.folderPath = containerNonEmpty(object, QStringLiteral("folder_path"));
  project.icon = containerNonEmpty(object, QStringLiteral("icon"));
  project.sessionCount = JsonRead::integer(object, QStringLiteral("session_count")).value_or(0);
  project.deviceId = containerNonEmpty(object, QStringLiteral("device_id"));
  project.updatedAt = ConversationDates::parseRowDate(
      JsonRead::stringOr(object, QStringLiteral("updated_at")), now);
  project.createdAt = ConversationDates::parseRowDate(
      JsonRead::stringOr(object, QStringLiteral("created_at")), now);
  return project;
}
