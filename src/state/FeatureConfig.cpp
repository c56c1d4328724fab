#include "state/FeatureConfig.h"

#include "core/JsonRead.h"

#include <QJsonDocument>

namespace {

// The entries of the object at `key`, each read by `read` (none for an entry of the wrong type);
// none when the key holds no object or one entry does not read.
template <typename Value, typename Read>
std::optional<QMap<QString, Value>> readEntries(const QJsonObject& root, const QString& key,
                                                Read read) {
  const std::optional<QJsonObject> object = JsonRead::object(root, key);
  if (!object) return std::nullopt;
  QMap<QString, Value> entries;
  for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
    const std::optional<Value> value = read(it.value());
    if (!value) return std::nullopt;
    entries.insert(it.key(), *value);
  }
  return entries;
}

}  // namespace

const FeatureConfig& FeatureConfig::empty() {
  static const FeatureConfig config;
  return config;
}

QByteArray FeatureConfig::toCacheData() const {
  QJsonObject flags;
  for (auto it = features.cbegin(); it != features.cend(); ++it) flags.insert(it.key(), it.value());
  QJsonObject strings;
  for (auto it = stringConfigs.cbegin(); it != stringConfigs.cend(); ++it)
    strings.insert(it.key(), it.value());
  QJsonObject prompts;
  for (auto it = designQuickPrompts.cbegin(); it != designQuickPrompts.cend(); ++it)
    prompts.insert(it.key(), QJsonArray::fromStringList(it.value()));
  const QJsonObject root{
      {QStringLiteral("features"), flags},
      {QStringLiteral("stringConfigs"), strings},
      {QStringLiteral("designQuickPrompts"), prompts},
      {QStringLiteral("starterSuggestions"), QJsonArray::fromStringList(starterSuggestions)},
  };
  return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<FeatureConfig> FeatureConfig::fromCacheData(const QByteArray& data) {
  const std::optional<QJsonObject> root = JsonRead::parseObject(data);
  if (!root) return std::nullopt;
  FeatureConfig config;
  // A whole key of the wrong type reads as empty; the entries inside must all fit their type.
  if (auto flags = readEntries<bool>(*root, QStringLiteral("features"), [](const QJsonValue& v) {
        return v.isBool() ? std::optional(v.toBool()) : std::nullopt;
      }))
    config.features = *flags;
  if (auto strings =
          readEntries<QString>(*root, QStringLiteral("stringConfigs"), [](const QJsonValue& v) {
            return v.isString() ? std::optional(v.toString()) : std::nullopt;
          }))
    config.stringConfigs = *strings;
  if (auto prompts =
          readEntries<QStringList>(*root, QStringLiteral("designQuickPrompts"),
                                   [](const QJsonValue& v) { return JsonRead::stringList(v); }))
    config.designQuickPrompts = *prompts;
  config.starterSuggestions =
      JsonRead::stringList(*root, QStringLiteral("starterSuggestions")).value_or(QStringList());
  return config;
}
