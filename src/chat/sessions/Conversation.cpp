#include "chat/sessions/Conversation.h"

#include "chat/sessions/ConversationDates.h"
#include "core/JsonRead.h"

#include <array>

namespace {

using OptionalField = std::optional<QString> Conversation::*;

struct ConversationOptionalKey {
  OptionalField field;
  const char* key;
};

// The optional strings, each under the same key in server rows and in the cache form.
constexpr std::array<ConversationOptionalKey, 6> kConversationOptionalKeys{{
    {&Conversation::webURL, "web_url"},
    {&Conversation::folderPath, "folder_path"},
    {&Conversation::excelFilePath, "excel_file_path"},
    {&Conversation::containerId, "container_id"},
    {&Conversation::agentId, "agent_id"},
    {&Conversation::model, "model"},
}};

// A string that is present and not empty.
std::optional<QString> conversationNonEmpty(const QJsonObject& object, const char* key) {
  std::optional<QString> value = JsonRead::string(object, QLatin1String(key));
  if (value && value->isEmpty()) return std::nullopt;
  return value;
}

bool conversationHasText(const std::optional<QString>& value) {
  return value && !value->isEmpty();
}

}  // namespace

std::optional<Conversation> Conversation::fromServerRow(const QJsonObject& row,
                                                        const QDateTime& now) {
  const std::optional<QString> id = JsonRead::string(row, QStringLiteral("id"));
  if (!id) return std::nullopt;
  Conversation record;
  record.id = *id;
  record.title = JsonRead::stringOr(row, QStringLiteral("title"), QStringLiteral("新对话"));
  record.lastMessage = JsonRead::stringOr(row, QStringLiteral("last_message"));
  record.messageCount = JsonRead::integer(row, QStringLiteral("message_count")).value_or(0);
  record.updatedAt =
      ConversationDates::parseRowDate(JsonRead::stringOr(row, QStringLiteral("updated_at")), now);
  record.createdAt =
      ConversationDates::parseRowDate(JsonRead::stringOr(row, QStringLiteral("created_at")), now);
  for (const ConversationOptionalKey& optional : kConversationOptionalKeys)
    record.*optional.field = conversationNonEmpty(row, optional.key);
  record.thinking = JsonRead::boolean(row, QStringLiteral("thinking"));
  return record;
}

std::optional<Conversation> Conversation::fromCacheJson(const QJsonObject& object) {
  const std::optional<QString> id = JsonRead::string(object, QStringLiteral("id"));
  const std::optional<QString> title = JsonRead::string(object, QStringLiteral("title"));
  const std::optional<QString> lastMessage =
      JsonRead::string(object, QStringLiteral("last_message"));
  const std::optional<qint64> count = JsonRead::integer(object, QStringLiteral("message_count"));
  const std::optional<double> updatedAt = JsonRead::number(object, QStringLiteral("updated_at"));
  const std::optional<double> createdAt = JsonRead::number(object, QStringLiteral("created_at"));
  if (!id || !title || !lastMessage || !count || !updatedAt || !createdAt) return std::nullopt;

  Conversation record;
  record.id = *id;
  record.title = *title;
  record.lastMessage = *lastMessage;
  record.messageCount = *count;
  record.updatedAt = ConversationDates::fromCacheSeconds(*updatedAt);
  record.createdAt = ConversationDates::fromCacheSeconds(*createdAt);
  for (const ConversationOptionalKey& optional : kConversationOptionalKeys)
    record.*optional.field = JsonRead::string(object, QLatin1String(optional.key));
  record.titledHere = JsonRead::boolean(object, QStringLiteral("titled_here")).value_or(false);
  return record;
}

QJsonObject Conversation::toCacheJson() const {
  QJsonObject object{
      {QStringLiteral("id"), id},
      {QStringLiteral("title"), title},
      {QStringLiteral("last_message"), lastMessage},
      {QStringLiteral("message_count"), messageCount},
      {QStringLiteral("updated_at"), ConversationDates::toCacheSeconds(updatedAt)},
      {QStringLiteral("created_at"), ConversationDates::toCacheSeconds(createdAt)},
  };
  for (const ConversationOptionalKey& optional : kConversationOptionalKeys)
    if (const std::optional<QString>& value = this->*optional.field)
      object.insert(QLatin1String(optional.key), *value);
  if (titledHere) object.insert(QStringLiteral("titled_here"), true);
  return object;
}

int Conversation::localBindingKind() const {
  if (conversationHasText(webURL)) return 1;
  if (conversationHasText(excelFilePath)) return 2;
  return 0;
}

std::optional<QString> Conversation::effectiveFolderPath(const ProjectFolder& projectFolder) const {
  if (conversationHasText(folderPath)) return folderPath;
  if (!conversationHasText(containerId) || !projectFolder) return std::nullopt;
  std::optional<QString> folder = projectFolder(*containerId);
  if (!conversationHasText(folder)) return std::nullopt;
  return folder;
}
